/*
 * Compiles URL patterns and matches URLs against them. Both create() overloads turn their input
 * into a UrlPatternInit; process_init fills it from any base URL and applies the given components.
 * compile() then sets absent components to "*", drops a scheme's default port and compiles each
 * component with a canonicalize encoder. exec() turns a URL or an init into eight canonical values
 * in the same order as kInitFields and Compiled, and runs each component's matcher on its value.
 * The Compiled result is immutable and held by shared_ptr, so copies of a UrlPattern share it.
 */
#include "shell/scope/url/url_pattern.h"

#include "shell/scope/url/component.h"
#include "shell/scope/url/constructor_string_parser.h"
#include "shell/scope/url/text.h"
#include "shell/scope/url/url.h"

namespace shell::url {

// Components in the standard order, which is also the index order that exec() and kInitFields use.
struct UrlPattern::Compiled {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

// kPattern keeps values as pattern syntax; kUrl canonicalizes them as URL values.
enum class InitType { kPattern, kUrl };

// The eight component fields of an init, in the standard's order.
constexpr std::array<std::optional<std::string> UrlPatternInit::*, 8> kInitFields{
    &UrlPatternInit::protocol, &UrlPatternInit::username, &UrlPatternInit::password,
    &UrlPatternInit::hostname, &UrlPatternInit::port,     &UrlPatternInit::pathname,
    &UrlPatternInit::search,   &UrlPatternInit::hash,
};

// In pattern mode, text taken from a base URL is escaped so that pattern syntax characters in it
// match literally.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return to_utf8(escape_pattern_string(to_code_points(input)));
}

// Pattern mode also counts an escaped slash ("\/") or a group that opens with one ("{/x}") as
// absolute; URL mode accepts only a leading '/'.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// At most one leading c is removed.
std::string strip_leading(std::string_view value, char c) {
  return std::string(!value.empty() && value.front() == c ? value.substr(1) : value);
}

std::string process_pathname_for_init(std::string_view value, std::string_view protocol,
                                      InitType type) {
  // Patterns are kept verbatim; an empty protocol is treated like a special scheme.
  if (type == InitType::kPattern) return std::string(value);
  if (protocol.empty() || is_special_scheme(protocol)) return canonicalize::pathname(value);
  return canonicalize::opaque_pathname(value);
}

// Components that the base URL supplies: those before the first component
// that init gives (username and password only for inputs, never patterns).
void inherit_from_base_url(const UrlPatternInit& init, const Url& base, InitType type,
                           UrlPatternInit& result) {
  // Indexes 0 to 5 are protocol, hostname, port, pathname, search and hash; username and password
  // are not in the list. none_given_up_to(n) checks the first n. Example: an init giving only
  // pathname inherits protocol, hostname and port, but not search or hash, because index 3 is set.
  const bool given[] = {init.protocol.has_value(), init.hostname.has_value(),
                        init.port.has_value(),     init.pathname.has_value(),
                        init.search.has_value(),   init.hash.has_value()};
  const auto none_given_up_to = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (given[i]) return false;
    }
    return true;
  };
  // The protocol is inherited whenever init lacks it.
  if (!init.protocol) result.protocol = process_base_url_string(base.scheme, type);
  if (type != InitType::kPattern && none_given_up_to(3) && !init.username) {
    result.username = process_base_url_string(base.username, type);
  }
  if (type != InitType::kPattern && none_given_up_to(3) && !init.username && !init.password) {
    result.password = process_base_url_string(base.password, type);
  }
  if (none_given_up_to(2)) result.hostname = process_base_url_string(base.hostname(), type);
  // The port is not escaped: port_string() holds only digits.
  if (none_given_up_to(3)) result.port = base.port_string();
  if (none_given_up_to(4)) result.pathname = process_base_url_string(base.pathname(), type);
  if (none_given_up_to(5)) result.search = process_base_url_string(base.query.value_or(""), type);
  if (none_given_up_to(6)) {
    result.hash = process_base_url_string(base.fragment.value_or(""), type);
  }
}

// "process a URLPatternInit"; result starts with the given components.
UrlPatternInit process_init(const UrlPatternInit& init, InitType type, UrlPatternInit result) {
  // Components from the base are written first, so a component that init gives overrides them. A
  // base URL that does not parse throws.
  std::optional<Url> base;
  if (init.base_url) {
    base = parse_url(*init.base_url);
    if (!base) throw PatternTypeError("Invalid base URL: " + *init.base_url);
    inherit_from_base_url(init, *base, type, result);
  }
  const bool pattern = type == InitType::kPattern;
  if (init.protocol) {
    // One trailing ':' is dropped, so "https:" becomes "https".
    const std::string stripped = !init.protocol->empty() && init.protocol->back() == ':'
                                     ? init.protocol->substr(0, init.protocol->size() - 1)
                                     : *init.protocol;
    result.protocol = pattern ? stripped : canonicalize::protocol(stripped);
  }
  if (init.username)
    result.username = pattern ? *init.username : canonicalize::username(*init.username);
  if (init.password)
    result.password = pattern ? *init.password : canonicalize::password(*init.password);
  if (init.hostname)
    result.hostname = pattern ? *init.hostname : canonicalize::hostname(*init.hostname);
  if (init.port) {
    // The port is canonicalized against result.protocol, which at this point may come from the
    // base URL.
    result.port =
        pattern ? *init.port : canonicalize::port(*init.port, result.protocol.value_or(""));
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // Example: base path "/a/b" with pathname "c" gives "/a/c". When the base path has no '/', the
    // pathname is kept as given.
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      // A relative pathname is resolved against the base URL's directory.
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    result.pathname = process_pathname_for_init(pathname, result.protocol.value_or(""), type);
  }
  if (init.search) {
    // Only one leading '?' (or '#' below) is dropped.
    const std::string stripped = strip_leading(*init.search, '?');
    result.search = pattern ? stripped : canonicalize::search(stripped);
  }
  if (init.hash) {
    const std::string stripped = strip_leading(*init.hash, '#');
    result.hash = pattern ? stripped : canonicalize::hash(stripped);
  }
  return result;
}

// A hostname pattern opening with '[', "{[" or "\[" is compiled with the IPv6 encoder.
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

std::shared_ptr<const UrlPattern::Compiled> compile(const UrlPatternInit& init,
                                                    UrlPatternOptions options) {
  // The result starts empty, so components that are not given stay nullopt and become the "*"
  // wildcard below.
  UrlPatternInit processed = process_init(init, InitType::kPattern, {});
  for (auto field : kInitFields) {
    if (!(processed.*field)) processed.*field = "*";
  }
  // Example: protocol "https" with port "443" gives port "", matching URLs whose default port
  // parses to no port.
  if (is_special_scheme(*processed.protocol) &&
      std::to_string(default_port(*processed.protocol).value_or(0)) == *processed.port) {
    processed.port = "";
  }
  // Converts between code points and UTF-8 around canonicalize::port, which is called here without
  // a protocol.
  const auto encode_port = [](std::u32string_view value) {
    return to_code_points(canonicalize::port(to_utf8(value)));
  };
  auto compiled = std::make_shared<UrlPattern::Compiled>(UrlPattern::Compiled{
      compile_component(*processed.protocol, encoding_callback(&canonicalize::protocol),
                        kDefaultOptions),
      compile_component(*processed.username, encoding_callback(&canonicalize::username),
                        kDefaultOptions),
      compile_component(*processed.password, encoding_callback(&canonicalize::password),
                        kDefaultOptions),
      compile_component(*processed.hostname,
                        encoding_callback(hostname_pattern_is_an_ipv6_address(*processed.hostname)
                                              ? &canonicalize::ipv6_hostname
                                              : &canonicalize::hostname),
                        kHostnameOptions),
      compile_component(*processed.port, encode_port, kDefaultOptions),
      {},
      {},
      {},
  });
  // ignore_case affects only pathname, search and hash; the first five components always use fixed
  // options.
  PatternOptions component_options = kDefaultOptions;
  component_options.ignore_case = options.ignore_case;
  // The protocol component is compiled first because the choice of pathname encoder depends on
  // whether it can match a special scheme.
  if (matches_a_special_scheme(compiled->protocol)) {
    PatternOptions pathname_options = kPathnameOptions;
    pathname_options.ignore_case = options.ignore_case;
    compiled->pathname = compile_component(
        *processed.pathname, encoding_callback(&canonicalize::pathname), pathname_options);
  } else {
    compiled->pathname = compile_component(
        *processed.pathname, encoding_callback(&canonicalize::opaque_pathname), component_options);
  }
  compiled->search = compile_component(*processed.search, encoding_callback(&canonicalize::search),
                                       component_options);
  compiled->hash =
      compile_component(*processed.hash, encoding_callback(&canonicalize::hash), component_options);
  return compiled;
}

// The eight canonical component values of a URL under test.
using ComponentValues = std::array<std::string, 8>;

std::optional<ComponentValues> component_values(const UrlPatternInput& input,
                                                std::optional<std::string_view> base_url) {
  // An init input is processed as URL values with every field preset to "", so an absent component
  // is matched as the empty string. A bad base URL gives no match rather than an error.
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    UrlPatternInit empty;
    for (auto field : kInitFields) empty.*field = "";
    UrlPatternInit applied;
    try {
      applied = process_init(*init, InitType::kUrl, std::move(empty));
    } catch (const PatternTypeError&) {
      return std::nullopt;
    }
    ComponentValues values;
    for (std::size_t i = 0; i < kInitFields.size(); ++i) values[i] = *(applied.*kInitFields[i]);
    return values;
  }
  std::optional<Url> base;
  if (base_url) {
    base = parse_url(*base_url);
    if (!base) return std::nullopt;
  }
  // The values are the scheme, and the query and fragment without '?' or '#'; absent ones become
  // "".
  const auto url = parse_url(std::get<std::string>(input), base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return ComponentValues{
      url->scheme,        url->username,   url->password,           url->hostname(),
      url->port_string(), url->pathname(), url->query.value_or(""), url->fragment.value_or("")};
}

}  // namespace

// The constructor string and the base URL are converted to scalar value strings first. A pattern
// without a protocol needs a base URL. Any PatternTypeError becomes an Unexpected.
Expected<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                        std::optional<std::string_view> base_url,
                                        UrlPatternOptions options) {
  try {
    UrlPatternInit init =
        shell::url::parse_constructor_string(to_scalar_value_string(constructor_string));
    if (!base_url && !init.protocol) {
      throw PatternTypeError("A relative pattern needs a base URL: " +
                             std::string(constructor_string));
    }
    if (base_url) init.base_url = to_scalar_value_string(*base_url);
    return UrlPattern(compile(init, options));
  } catch (const PatternTypeError& error) {
    return Unexpected{error.what()};
  }
}

// Each present field and the base URL are converted to scalar value strings before compiling.
Expected<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  UrlPatternInit sanitized = init;
  for (auto field : kInitFields) {
    if (sanitized.*field) sanitized.*field = to_scalar_value_string(*(sanitized.*field));
  }
  if (sanitized.base_url) sanitized.base_url = to_scalar_value_string(*sanitized.base_url);
  try {
    return UrlPattern(compile(sanitized, options));
  } catch (const PatternTypeError& error) {
    return Unexpected{error.what()};
  }
}

Expected<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view constructor_string) {
  try {
    return shell::url::parse_constructor_string(to_scalar_value_string(constructor_string));
  } catch (const PatternTypeError& error) {
    return Unexpected{error.what()};
  }
}

// Input that is no URL yields an empty optional, not an error. The first component that fails to
// match ends the call with no match.
Expected<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  if (std::holds_alternative<UrlPatternInit>(input) && base_url) {
    return Unexpected{"A base URL cannot be given with a set of URL components"};
  }
  const auto values = component_values(input, base_url);
  if (!values) return std::optional<UrlPatternResult>();
  const std::array<const Component*, 8> components{
      &compiled_->protocol, &compiled_->username, &compiled_->password, &compiled_->hostname,
      &compiled_->port,     &compiled_->pathname, &compiled_->search,   &compiled_->hash,
  };
  std::array<UrlPatternComponentResult, 8> results;
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto groups = components[i]->exec((*values)[i]);
    if (!groups) return std::optional<UrlPatternResult>();
    results[i].input = (*values)[i];
    for (std::size_t g = 0; g < groups->size(); ++g) {
      // Each group value is paired by index with the component's group name.
      results[i].groups.emplace_back(components[i]->group_names[g], std::move((*groups)[g]));
    }
  }
  return std::optional(UrlPatternResult{results[0], results[1], results[2], results[3], results[4],
                                        results[5], results[6], results[7]});
}

Expected<bool> UrlPattern::test(const UrlPatternInput& input,
                                std::optional<std::string_view> base_url) const {
  // Errors pass through; otherwise true exactly when exec found a match.
  auto result = exec(input, base_url);
  if (!result) return Unexpected{result.error()};
  return result->has_value();
}

// Each accessor returns a reference into the shared Compiled, valid while some UrlPattern still
// holds it.
const std::string& UrlPattern::protocol() const {
  return compiled_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return compiled_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return compiled_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return compiled_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return compiled_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return compiled_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return compiled_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return compiled_->hash.pattern_string;
}

// True if any one of the eight components has a regexp group.
bool UrlPattern::has_regexp_groups() const {
  return compiled_->protocol.has_regexp_groups || compiled_->username.has_regexp_groups ||
         compiled_->password.has_regexp_groups || compiled_->hostname.has_regexp_groups ||
         compiled_->port.has_regexp_groups || compiled_->pathname.has_regexp_groups ||
         compiled_->search.has_regexp_groups || compiled_->hash.has_regexp_groups;
}

}  // namespace shell::url
