/*
 * Implements the URL standard's basic URL parser and serialiser over UTF-8 bytes. parse_url trims
 * and sanitises the input, then a Parser walks it byte by byte through a State machine. Each step
 * fills a Url record and picks the next state, and a step returning false fails the whole parse.
 * The states share one buffer_ and a few flags; Url::href and Url::pathname turn the finished
 * record back into text.
 */
#include "shell/scope/url/url.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/scope/url/host.h"
#include "shell/scope/url/parser_steps.h"
#include "shell/scope/url/percent_encode_sets.h"
#include "shell/scope/url/text.h"

namespace shell::url {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Two bytes, an ASCII letter then ':' or, unless normalized_only, '|'.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  // The third byte, if any, must end the segment: "c|/x" starts with a drive letter, "c:x" does
  // not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || std::string_view("/\\?#").find(s[2]) != std::string::npos;
}

void shorten_path(Url& url) {
  // A file URL whose only segment is a normalised drive letter such as "C:" keeps it; otherwise
  // the last segment goes, and an empty path stays empty.
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser, one state per step of the standard's state machine.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // step runs once at every index and once more at the end with c() == kEof. A state that
  // decrements pointer_ makes the loop hand the same byte, or kEof again, to its new state.
  std::optional<Url> run() {
    for (;; ++pointer_) {
      if (!step()) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  static constexpr int kEof = -1;

  int c() const { return at(pointer_); }
  // Any index outside the input, negative included, reads as kEof, so states can look one byte
  // ahead without bounds checks.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[i])
               : kEof;
  }
  std::string_view remaining() const {
    const auto from = static_cast<std::size_t>(pointer_ + 1);
    return from <= input_.size() ? std::string_view(input_).substr(from) : std::string_view();
  }
  bool special_backslash() const { return url_.is_special() && c() == '\\'; }

  bool step() {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start();
      case State::kScheme:
        return scheme();
      case State::kNoScheme:
        return no_scheme();
      case State::kSpecialRelativeOrAuthority:
        // When both slashes are present the second is skipped here; otherwise the byte is
        // reprocessed as a relative reference.
        if (c() == '/' && at(pointer_ + 1) == '/') {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::kRelative;
          --pointer_;
        }
        return true;
      case State::kPathOrAuthority:
        if (c() == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --pointer_;
        }
        return true;
      case State::kRelative:
        return relative();
      case State::kRelativeSlash:
        return relative_slash();
      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c() == '/' && at(pointer_ + 1) == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c() != '/' && c() != '\\') {
          state_ = State::kAuthority;
          --pointer_;
        }
        return true;
      case State::kAuthority:
        return authority();
      case State::kHost:
        return host();
      case State::kPort:
        return port();
      case State::kFile:
        return file();
      case State::kFileSlash:
        return file_slash();
      case State::kFileHost:
        return file_host();
      case State::kPathStart:
        return path_start();
      case State::kPath:
        return path();
      case State::kOpaquePath:
        return opaque_path();
      case State::kQuery:
        return query();
      case State::kFragment:
        // Every state that switches to kFragment first sets fragment to "", so it is engaged here;
        // kEof adds nothing.
        if (c() != kEof) append_percent_encoded(*url_.fragment, c(), PercentEncodeSet::kFragment);
        return true;
    }
    return false;
  }

  bool scheme_start() {
    if (c() != kEof && is_ascii_alpha(c())) {
      buffer_.push_back(static_cast<char>(ascii_lower(c())));
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return true;
  }

  bool scheme() {
    if (c() != kEof && (is_ascii_alphanumeric(c()) || c() == '+' || c() == '-' || c() == '.')) {
      buffer_.push_back(static_cast<char>(ascii_lower(c())));
      return true;
    }
    // Any other byte, kEof included, means there was no scheme. The buffer is dropped and pointer_
    // = -1 makes the loop restart at byte 0 in kNoScheme, so "a/b" is reread as a relative
    // reference.
    if (c() != ':') {
      buffer_.clear();
      state_ = State::kNoScheme;
      pointer_ = -1;
      return true;
    }
    url_.scheme = std::exchange(buffer_, {});
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (url_.is_special() && base_ && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (url_.is_special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (at(pointer_ + 1) == '/') {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      url_.path = {""};
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool no_scheme() {
    // Without a base, or against an opaque-path base with anything but a fragment, a schemeless
    // input fails.
    if (!base_ || (base_->has_opaque_path && c() != '#')) return false;
    if (base_->has_opaque_path && c() == '#') {
      url_.scheme = base_->scheme;
      url_.has_opaque_path = true;
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (base_->scheme != "file") {
      state_ = State::kRelative;
      --pointer_;
    } else {
      state_ = State::kFile;
      --pointer_;
    }
    return true;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  bool relative() {
    url_.scheme = base_->scheme;
    // A slash may start an authority or an absolute path; relative_slash decides on the next byte.
    if (c() == '/' || special_backslash()) {
      state_ = State::kRelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c() == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c() == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c() != kEof) {
      url_.query.reset();
      shorten_path(url_);
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool relative_slash() {
    if (url_.is_special() && (c() == '/' || c() == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c() == '/') {
      state_ = State::kAuthority;
    } else {
      copy_authority_from_base();
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool authority() {
    if (c() == '@') {
      // A second '@' makes the earlier one part of the credentials, so "a@b@h" gives username
      // "a%40b".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      // Splits at the first ':' across all '@' segments, since password_token_seen_ persists;
      // later colons are encoded, so "u:p:q@h" gives password "p%3Aq".
      for (char code_point : buffer_) {
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                               static_cast<unsigned char>(code_point), PercentEncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (c() == kEof || c() == '/' || c() == '?' || c() == '#' || special_backslash()) {
      // A credential with no host, as in "u@/", fails.
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Rewinds to just before the buffered text so kHost rereads it. In "a@h/" the pointer moves
      // from '/' back to '@', and the loop's increment lands on 'h'.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_.push_back(static_cast<char>(c()));
    }
    return true;
  }

  bool host() {
    // Outside brackets a ':' ends the host; tracking '[' and ']' below keeps the colons of a
    // bracketed host from starting a port.
    if (c() == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      if (!set_host_from_buffer()) return false;
      state_ = State::kPort;
    } else if (c() == kEof || c() == '/' || c() == '?' || c() == '#' || special_backslash()) {
      --pointer_;
      if (url_.is_special() && buffer_.empty()) return false;
      if (!set_host_from_buffer()) return false;
      state_ = State::kPathStart;
    } else {
      if (c() == '[') inside_brackets_ = true;
      if (c() == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(c()));
    }
    return true;
  }

  bool set_host_from_buffer() {
    auto parsed = parse_host(buffer_, !url_.is_special());
    if (!parsed) return false;
    url_.host = std::move(*parsed);
    buffer_.clear();
    return true;
  }

  bool port() {
    if (c() != kEof && is_ascii_digit(c())) {
      buffer_.push_back(static_cast<char>(c()));
      return true;
    }
    if (c() == kEof || c() == '/' || c() == '?' || c() == '#' || special_backslash()) {
      if (!buffer_.empty()) {
        const auto number = parse_port_number(buffer_);
        if (!number) return false;
        url_.port = default_port(url_.scheme) == number ? std::nullopt : number;
        buffer_.clear();
      }
      state_ = State::kPathStart;
      --pointer_;
      return true;
    }
    return false;
  }

  bool file() {
    url_.scheme = "file";
    url_.host = "";
    if (c() == '/' || c() == '\\') {
      state_ = State::kFileSlash;
      return true;
    }
    // A file base supplies host, path and query. A byte that is not '?', '#' or kEof drops the
    // query and the last segment, or the whole path if the rest starts with a drive letter.
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c() == '?') {
        url_.query = "";
        state_ = State::kQuery;
        return true;
      }
      if (c() == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
        return true;
      }
      // At the end of the input the URL is the base's, without its fragment.
      if (c() == kEof) return true;
      url_.query.reset();
      if (!starts_with_windows_drive_letter(std::string_view(input_).substr(pointer_))) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
    }
    state_ = State::kPath;
    --pointer_;
    return true;
  }

  bool file_slash() {
    if (c() == '/' || c() == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(std::string_view(input_).substr(pointer_)) &&
          !base_->path.empty() && is_windows_drive_letter(base_->path[0], true)) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::kPath;
    --pointer_;
    return true;
  }

  bool file_host() {
    if (c() == kEof || c() == '/' || c() == '\\' || c() == '?' || c() == '#') {
      --pointer_;
      if (is_windows_drive_letter(buffer_)) {
        // The drive letter stays in the buffer for the path state.
        state_ = State::kPath;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::kPathStart;
      } else {
        if (!set_host_from_buffer()) return false;
        if (url_.host == "localhost") url_.host = "";
        state_ = State::kPathStart;
      }
      return true;
    }
    buffer_.push_back(static_cast<char>(c()));
    return true;
  }

  bool path_start() {
    if (url_.is_special()) {
      state_ = State::kPath;
      // The separating slash is consumed here; any other byte is reprocessed as the first path
      // byte.
      if (c() != '/' && c() != '\\') --pointer_;
    } else if (c() == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c() == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c() != kEof) {
      state_ = State::kPath;
      if (c() != '/') --pointer_;
    }
    return true;
  }

  bool path() {
    // ".." removes the previous segment and "." adds nothing, but either adds an empty segment
    // when not ended by a slash, so "/a/.." gives "/" and "/a/." gives "/a/".
    const bool slash = c() == '/' || special_backslash();
    if (c() == kEof || slash || c() == '?' || c() == '#') {
      if (is_double_dot(buffer_)) {
        shorten_path(url_);
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot(buffer_) && !slash) {
        url_.path.emplace_back();
      } else if (!is_single_dot(buffer_)) {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        url_.path.push_back(buffer_);
      }
      buffer_.clear();
      if (c() == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c() == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
      return true;
    }
    append_percent_encoded(buffer_, c(), PercentEncodeSet::kPath);
    return true;
  }

  bool opaque_path() {
    if (c() == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c() == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c() == ' ' && (at(pointer_ + 1) == '?' || at(pointer_ + 1) == '#')) {
      url_.path[0] += "%20";
    } else if (c() != kEof) {
      append_percent_encoded(url_.path[0], c(), PercentEncodeSet::kC0Control);
    }
    return true;
  }

  bool query() {
    // Query bytes are buffered raw and encoded once the query ends, using the special-query set,
    // which adds "'", for special schemes.
    if (c() == '#' || c() == kEof) {
      *url_.query += percent_encode(
          buffer_, url_.is_special() ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery);
      buffer_.clear();
      if (c() == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else {
      buffer_.push_back(static_cast<char>(c()));
    }
    return true;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::string_view trim_c0_control_and_space(std::string_view input) {
  // Every byte up to 0x20, meaning C0 controls and space, is trimmed from both ends.
  const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_trimmed(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_trimmed(input.back())) input.remove_suffix(1);
  return input;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return std::any_of(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                     [&](const auto& entry) { return entry.first == scheme; });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme && port >= 0) return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::pathname() const {
  // An opaque path is its one string; otherwise each segment gets a leading '/', so an empty path
  // serialises as "".
  if (has_opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  const std::string sanitized = to_scalar_value_string(trim_c0_control_and_space(input));
  return Parser(strip_tab_and_newline(sanitized), base).run();
}

}  // namespace shell::url
