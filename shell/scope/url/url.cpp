#include "shell/scope/url/url.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/core/percent_encoding.h"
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

bool in_c0_control_set(unsigned char c) {
  return c < 0x20 || c > 0x7E;
}

bool in_set(unsigned char c, PercentEncodeSet set) {
  if (in_c0_control_set(c)) return true;
  const auto any_of = [c](std::string_view chars) { return chars.find(c) != std::string::npos; };
  switch (set) {
    case PercentEncodeSet::kC0Control:
      return false;
    case PercentEncodeSet::kFragment:
      return any_of(" \"<>`");
    case PercentEncodeSet::kQuery:
      return any_of(" \"#<>");
    case PercentEncodeSet::kSpecialQuery:
      return any_of(" \"#<>'");
    case PercentEncodeSet::kPath:
      return any_of(" \"#<>?^`{}");
    case PercentEncodeSet::kUserinfo:
      return any_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

void append_percent_encoded(std::string& out, unsigned char c, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

bool is_forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
         std::string_view(" #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser; nullopt on failure. Values beyond 2^32 saturate,
// which the IPv4 parser refuses either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// The decimal port number of a run of ASCII digits, however many zeros lead
// it; nullopt above 65535.
std::optional<std::uint16_t> parse_port_number(std::string_view digits) {
  const std::size_t first_significant = std::min(digits.find_first_not_of('0'), digits.size());
  digits.remove_prefix(first_significant);
  if (digits.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char digit : digits) number = number * 10 + static_cast<unsigned>(digit - '0');
  if (number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

std::vector<std::string_view> split(std::string_view input, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == separator) {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// "ends in a number checker"
bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_ascii_digit(static_cast<unsigned char>(c));
      })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
  };
  if (c(pointer) == ':') {
    if (c(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (c(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c(pointer) != -1 && hex_digit_value(static_cast<char>(c(pointer))) >= 0) {
      value = value * 16 + hex_digit_value(static_cast<char>(c(pointer)));
      ++pointer;
      ++length;
    }
    if (c(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c(pointer) == -1 || !is_ascii_digit(static_cast<char32_t>(c(pointer)))) {
          return std::nullopt;
        }
        while (c(pointer) != -1 && is_ascii_digit(static_cast<char32_t>(c(pointer)))) {
          const unsigned number = static_cast<unsigned>(c(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(pointer) == ':') {
      ++pointer;
      if (c(pointer) == -1) return std::nullopt;
    } else if (c(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4) {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      if (value < 16) break;
    }
    out += piece;
    if (i != 7) out += ":";
  }
  return out + "]";
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || std::string_view("/\\?#").find(s[2]) != std::string::npos;
}

bool is_single_dot(std::string_view s) {
  return s == "." || ascii_lowercase(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
  const std::string lower = ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

std::string strip_tab_and_newline(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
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
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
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
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_.push_back(static_cast<char>(c()));
    }
    return true;
  }

  bool host() {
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

std::string percent_encode(std::string_view utf8, PercentEncodeSet set) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    // "opaque-host parser"
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return percent_encode(input, PercentEncodeSet::kC0Control);
  }
  const std::string domain = percent_decode(input);
  // "domain to ASCII" without IDNA: only ASCII domains are accepted.
  if (domain.empty()) return std::nullopt;
  for (char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_forbidden_domain_code_point(byte)) return std::nullopt;
  }
  std::string ascii_domain = ascii_lowercase(domain);
  if (ends_in_a_number(ascii_domain)) return parse_ipv4(ascii_domain);
  return ascii_domain;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  const std::string sanitized = to_scalar_value_string(trim_c0_control_and_space(input));
  return Parser(strip_tab_and_newline(sanitized), base).run();
}

namespace component {

std::optional<std::string> scheme(std::string_view value) {
  // The scheme start and scheme states; the text ends at the first ":".
  const std::string input = strip_tab_and_newline(value);
  const std::string_view name = std::string_view(input).substr(0, input.find(':'));
  if (name.empty() || !is_ascii_alpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  for (char c : name) {
    const auto code_point = static_cast<unsigned char>(c);
    if (!is_ascii_alphanumeric(code_point) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lowercase(name);
}

std::string username(std::string_view value) {
  return percent_encode(to_scalar_value_string(value), PercentEncodeSet::kUserinfo);
}

std::string password(std::string_view value) {
  return username(value);
}

std::optional<std::string> hostname(std::string_view value) {
  // The host state with a state override, on a URL with a special scheme.
  const std::string input = strip_tab_and_newline(to_scalar_value_string(value));
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  if (buffer.empty()) return std::nullopt;
  return parse_host(buffer, false);
}

std::optional<std::string> port(std::string_view value, std::string_view scheme) {
  // The port state with a state override: the leading digits are the port,
  // the rest is ignored; no digits at all is a failure.
  const std::string input = strip_tab_and_newline(value);
  std::size_t digits = 0;
  while (digits < input.size() && is_ascii_digit(static_cast<unsigned char>(input[digits]))) {
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const auto port = parse_port_number(std::string_view(input).substr(0, digits));
  if (!port) return std::nullopt;
  if (default_port(scheme) == port) return "";
  return std::to_string(*port);
}

std::string pathname(std::string_view value) {
  // The path start state with a state override on a URL that is not special:
  // dot segments are resolved, "?" and "#" belong to the path.
  const std::string input = strip_tab_and_newline(to_scalar_value_string(value));
  std::vector<std::string> segments;
  std::string buffer;
  const std::size_t start = !input.empty() && input[0] == '/' ? 1 : 0;
  const auto end_segment = [&](bool at_slash) {
    if (is_double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (!at_slash) segments.emplace_back();
    } else if (is_single_dot(buffer) && !at_slash) {
      segments.emplace_back();
    } else if (!is_single_dot(buffer)) {
      segments.push_back(buffer);
    }
    buffer.clear();
  };
  for (std::size_t i = start; i < input.size(); ++i) {
    if (input[i] == '/') {
      end_segment(true);
    } else {
      append_percent_encoded(buffer, static_cast<unsigned char>(input[i]), PercentEncodeSet::kPath);
    }
  }
  if (!input.empty()) end_segment(false);
  std::string out;
  for (const std::string& segment : segments) out += "/" + segment;
  return out;
}

std::string opaque_pathname(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kC0Control);
}

std::string search(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kQuery);
}

std::string hash(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kFragment);
}

}  // namespace component

}  // namespace shell::url
