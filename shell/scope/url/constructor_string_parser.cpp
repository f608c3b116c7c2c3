/*
 * Splits a URL pattern constructor string into components without interpreting them. The lenient
 * tokenizer turns the code points into tokens, and a state machine walks those tokens. The parser
 * remembers the token where the current component began. On each change of state it copies the
 * input between that token and the current one into the field of the state it is leaving. Tokens
 * inside "{...}" groups are skipped, so separators there split nothing. Some transitions rewind to
 * the component's start and read it again under a new state. Fields that the string passes over
 * are set to empty strings.
 */
#include "shell/scope/url/constructor_string_parser.h"

#include "shell/scope/url/component.h"
#include "shell/scope/url/text.h"

namespace shell::url {

namespace {

enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(to_code_points(input)), tokens_(tokenize(input_, TokenizePolicy::kLenient)) {}

  // token_increment_ is reset to 1 on each round. change_state and rewind set it to 0 because they
  // have already placed token_index_ where reading must continue.
  UrlPatternInit run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::kEnd) {
        // No ":" was seen, so the whole string is read again from its start as relative. It
        // becomes a hash if it begins with "#", a search if it begins with "?", and a pathname
        // otherwise. For example, "/foo?x" restarts as a pathname, and the "?" then switches to
        // search.
        if (state_ == State::kInit) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        // Moving to done stores the component that was being read.
        change_state(State::kDone, 0);
        break;
      }
      // The opening token is never stepped. The closing token is stepped once the depth has been
      // decremented.
      if (tokens_[token_index_].type == TokenType::kOpen) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      step();
      token_index_ += token_increment_;
    }
    // A hostname with no port gets an explicit empty port.
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  void step() {
    switch (state_) {
      case State::kInit:
        // On the ":" that ends a protocol, the parser rewinds to the start so the protocol is read
        // again from its first token. The same ":" is met again in protocol state, where it ends
        // the protocol.
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          compute_protocol_matches_a_special_scheme();
          State next_state = State::kPathname;
          std::size_t skip = 1;
          // "://" means an authority follows, and all three tokens are skipped. A special scheme
          // with no slashes, such as "https:host", still moves to authority, skipping only the
          // ":". Any other protocol, as in "data:text", is followed by a pathname.
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_a_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        // An "@" means there is user information, so the parser rewinds and reads a username. A
        // "/", "?" or "#" met first means there is none, so it rewinds and reads a hostname.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // Brackets are counted so that the ":" characters inside "[::1]" are not taken as the
        // start of a port.
        if (is_non_special_pattern_char(token_index_, U'[')) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, U']')) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
  }

  // Init, authority and done have no field, so nothing is stored when leaving them.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool is_before_hostname(State state) {
    return state == State::kProtocol || state == State::kAuthority || state == State::kUsername ||
           state == State::kPassword;
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* component = field(state_)) *component = make_component_string();
    if (state_ != State::kInit && new_state != State::kDone) {
      const bool from_before_pathname =
          is_before_hostname(state_) || state_ == State::kHostname || state_ == State::kPort;
      if (is_before_hostname(state_) &&
          (new_state == State::kPort || new_state == State::kPathname ||
           new_state == State::kSearch || new_state == State::kHash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (from_before_pathname && (new_state == State::kSearch || new_state == State::kHash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_ ? "/" : "";
      }
      if ((from_before_pathname || state_ == State::kPathname) && new_state == State::kHash &&
          !result_.search) {
        result_.search = "";
      }
    }
    // The next component starts after the skipped separator tokens. An increment of 0 stops run
    // from then skipping that component's first token.
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // An increment of 0 makes the token at the component's start the next one read, now under
  // whatever state follows.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // An index past the list reads the last token, so lookahead such as next_is_authority_slashes
  // never goes out of range.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // Only plain, escaped or invalid characters count. A ":" or "/" that belongs to a name, a regexp
  // or another token does not.
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, U':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, U'/') &&
           is_non_special_pattern_char(token_index_ + 2, U'/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, U'@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, U':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, U':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, U'/'); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, U'#'); }

  // A "?" token of another type counts at the start of the string or after a plain token. For
  // example, "/:id?" keeps the "?" as the name's modifier and stays in pathname.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, U'?')) return true;
    if (tokens_[token_index_].value != U"?") return false;
    if (token_index_ == 0) return true;
    // A "?" after a name, a regexp, a group or a wildcard is its modifier.
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }

  // Tokens store their offsets in input_, so the text from the start token up to the current token
  // is cut from the code points and converted to UTF-8.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // Compiles the protocol text with default options only to test it against the special schemes.
  // An invalid protocol throws PatternTypeError from here.
  void compute_protocol_matches_a_special_scheme() {
    const Component protocol = compile_component(
        make_component_string(), encoding_callback(&canonicalize::protocol), kDefaultOptions);
    protocol_matches_a_special_scheme_ = matches_a_special_scheme(protocol);
  }

  // The tokens' offsets point into input_, so input_ must be kept for make_component_string.
  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // A signed count, so an unmatched "]" makes it negative and blocks ports until a "[" balances
  // it.
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_a_special_scheme_ = false;
  State state_ = State::kInit;
};

}  // namespace

// Each call gets its own parser, so no state is carried from one call to the next.
UrlPatternInit parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace shell::url
