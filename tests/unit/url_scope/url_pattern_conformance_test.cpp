// The URL Pattern test data of the web-platform tests, run case by case the
// way their harness (urlpattern-test.js) runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "shell/scope/url/url.h"
#include "shell/scope/url/url_pattern.h"

namespace shell::url {
namespace {

using nlohmann::json;

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Cases that need what this implementation leaves out on purpose, keyed by
// the JSON text of their constructor arguments.
const std::map<std::string, std::string> kSkipped = {
    // Host names outside ASCII need IDNA (UTS #46), which the shell does not
    // carry: such host names are refused instead of being punycoded.
    {R"([{"hostname":"xn--caf-dma.com"}])", "IDNA: the input host is not ASCII"},
    {R"([{"hostname":"café.com"}])", "IDNA: the pattern host is not ASCII"},
    {R"(["http://🚲.com/"])", "IDNA: the pattern host is not ASCII"},
};

// The data holds lone UTF-16 surrogates, which a URLPattern receives as
// U+FFFD (its arguments are USVStrings) and which no UTF-8 JSON parser takes.
std::string replace_lone_surrogates(const std::string& text) {
  static const std::regex kEscape(
      R"(\\u([dD][89a-fA-F][0-9a-fA-F]{2})(\\u[dD][c-fC-F][0-9a-fA-F]{2})?|\\u[dD][c-fC-F][0-9a-fA-F]{2})");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), kEscape);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    out.append(text, last, match.position() - last);
    const bool pair = match[1].matched && match[2].matched;
    out += pair ? match.str() : "\\uFFFD";
    last = match.position() + match.length();
  }
  out.append(text, last);
  return out;
}

std::vector<json> load_cases() {
  std::ifstream file(URL_PATTERN_TEST_DATA);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) return {};
  std::vector<json> cases;
  for (json& entry : json::parse(replace_lone_surrogates(text.str())))
    cases.push_back(std::move(entry));
  return cases;
}

const std::vector<json>& cases() {
  static const std::vector<json> loaded = load_cases();
  return loaded;
}

UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  const auto read = [&](const char* key, std::optional<std::string>& field) {
    if (object.contains(key)) field = object[key].get<std::string>();
  };
  read("protocol", init.protocol);
  read("username", init.username);
  read("password", init.password);
  read("hostname", init.hostname);
  read("port", init.port);
  read("pathname", init.pathname);
  read("search", init.search);
  read("hash", init.hash);
  read("baseURL", init.base_url);
  return init;
}

// new URLPattern(...entry.pattern)
Expected<UrlPattern> construct(const json& arguments) {
  if (arguments.empty()) return UrlPattern::create(UrlPatternInit{});
  UrlPatternOptions options;
  std::optional<std::string> base_url;
  // (input, options) or (input, baseURL, options): with three arguments the
  // second is a base URL, and an object there reads as "[object Object]".
  if (arguments.size() == 3) {
    base_url = arguments[1].is_string() ? arguments[1].get<std::string>() : "[object Object]";
  } else if (arguments.size() == 2 && arguments[1].is_string()) {
    base_url = arguments[1].get<std::string>();
  }
  if (arguments.size() > 1 && arguments.back().is_object()) {
    options.ignore_case = arguments.back().value("ignoreCase", false);
  }
  if (arguments[0].is_string()) {
    return UrlPattern::create(arguments[0].get<std::string>(),
                              base_url ? std::optional<std::string_view>(*base_url) : std::nullopt,
                              options);
  }
  if (base_url) return Unexpected{"a base URL beside a set of components"};
  return UrlPattern::create(init_from(arguments[0]), options);
}

// pattern.exec(...inputs) and pattern.test(...inputs)
struct CallArguments {
  UrlPatternInput input;
  std::optional<std::string> base_url;

  std::optional<std::string_view> base() const {
    return base_url ? std::optional<std::string_view>(*base_url) : std::nullopt;
  }
};

CallArguments call_arguments(const json& inputs) {
  if (inputs.empty()) return {UrlPatternInit{}, std::nullopt};
  CallArguments arguments{inputs[0].is_string() ? UrlPatternInput(inputs[0].get<std::string>())
                                                : UrlPatternInput(init_from(inputs[0])),
                          std::nullopt};
  if (inputs.size() > 1) arguments.base_url = inputs[1].get<std::string>();
  return arguments;
}

const std::string& pattern_string(const UrlPattern& pattern, std::string_view component) {
  const std::map<std::string_view, const std::string& (UrlPattern::*)() const> getters = {
      {"protocol", &UrlPattern::protocol}, {"username", &UrlPattern::username},
      {"password", &UrlPattern::password}, {"hostname", &UrlPattern::hostname},
      {"port", &UrlPattern::port},         {"pathname", &UrlPattern::pathname},
      {"search", &UrlPattern::search},     {"hash", &UrlPattern::hash},
  };
  return (pattern.*getters.at(component))();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view component) {
  const std::map<std::string_view, const UrlPatternComponentResult UrlPatternResult::*> fields = {
      {"protocol", &UrlPatternResult::protocol}, {"username", &UrlPatternResult::username},
      {"password", &UrlPatternResult::password}, {"hostname", &UrlPatternResult::hostname},
      {"port", &UrlPatternResult::port},         {"pathname", &UrlPatternResult::pathname},
      {"search", &UrlPatternResult::search},     {"hash", &UrlPatternResult::hash},
  };
  return result.*fields.at(component);
}

bool is_exactly_empty(const json& entry, std::string_view component) {
  if (!entry.contains("exactly_empty_components")) return false;
  for (const json& name : entry["exactly_empty_components"]) {
    if (name == component) return true;
  }
  return false;
}

// The pattern string the harness expects where the case does not spell it.
std::string default_pattern_string(const json& entry, std::string_view component) {
  static const std::map<std::string_view, std::vector<std::string_view>> kEarlierComponents = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  const json& arguments = entry["pattern"];
  const std::string key(component);
  std::optional<Url> base;
  if (!arguments.empty() && arguments[0].is_object() && arguments[0].contains("baseURL")) {
    base = parse_url(arguments[0]["baseURL"].get<std::string>());
  } else if (arguments.size() > 1 && arguments[1].is_string()) {
    base = parse_url(arguments[1].get<std::string>());
  }
  if (is_exactly_empty(entry, component)) return "";
  const bool object = !arguments.empty() && arguments[0].is_object();
  if (object && arguments[0].contains(key) && !arguments[0][key].get<std::string>().empty()) {
    return arguments[0][key].get<std::string>();
  }
  if (object) {
    for (std::string_view earlier : kEarlierComponents.at(component)) {
      if (arguments[0].contains(std::string(earlier))) return "*";
    }
  }
  if (base && component != "username" && component != "password") {
    if (component == "protocol") return base->scheme;
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port_string();
    if (component == "pathname") return base->pathname();
    if (component == "search") return base->query.value_or("");
    if (component == "hash") return base->fragment.value_or("");
  }
  return "*";
}

class UrlPatternConformance : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UrlPatternConformance, MatchesTheExpectedResult) {
  const json& entry = cases().at(GetParam());
  const std::string arguments = entry["pattern"].dump();
  SCOPED_TRACE("pattern " + arguments + " inputs " + entry.value("inputs", json::array()).dump());
  if (auto skipped = kSkipped.find(arguments); skipped != kSkipped.end()) {
    GTEST_SKIP() << skipped->second;
  }

  const Expected<UrlPattern> pattern = construct(entry["pattern"]);
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_FALSE(pattern.has_value()) << "the constructor should have failed";
    return;
  }
  ASSERT_TRUE(pattern.has_value()) << pattern.error();

  const json expected_obj = entry.value("expected_obj", json::object());
  for (const char* component : kComponents) {
    const std::string expected = expected_obj.contains(component)
                                     ? expected_obj[component].get<std::string>()
                                     : default_pattern_string(entry, component);
    EXPECT_EQ(pattern_string(*pattern, component), expected) << "pattern string of " << component;
  }

  const CallArguments call = call_arguments(entry.value("inputs", json::array()));
  const auto result = pattern->exec(call.input, call.base());
  const auto tested = pattern->test(call.input, call.base());
  if (entry["expected_match"] == "error") {
    EXPECT_FALSE(result.has_value()) << "exec() should have failed";
    EXPECT_FALSE(tested.has_value()) << "test() should have failed";
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ(*tested, !entry["expected_match"].is_null()) << "test() result";
  if (entry["expected_match"].is_null()) {
    EXPECT_FALSE(result->has_value()) << "exec() should find no match";
    return;
  }
  ASSERT_TRUE(result->has_value()) << "exec() found no match";
  const json& expected_match = entry["expected_match"];
  for (const char* component : kComponents) {
    json expected = expected_match.contains(component) ? expected_match[component] : json::object();
    if (!expected_match.contains(component)) {
      expected["input"] = "";
      expected["groups"] = json::object();
      if (!is_exactly_empty(entry, component)) expected["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& actual = component_result(**result, component);
    EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << "input of " << component;
    json groups = json::object();
    for (const auto& [name, value] : actual.groups) {
      groups[name] = value ? json(*value) : json(nullptr);
    }
    EXPECT_EQ(groups, expected["groups"]) << "groups of " << component;
  }
}

std::vector<std::size_t> case_indexes() {
  std::vector<std::size_t> indexes(cases().size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  return indexes;
}

INSTANTIATE_TEST_SUITE_P(TestData, UrlPatternConformance, ::testing::ValuesIn(case_indexes()));

TEST(UrlPatternConformanceData, IsPresent) {
  EXPECT_EQ(cases().size(), 353u) << "test data not found at " << URL_PATTERN_TEST_DATA;
}

}  // namespace
}  // namespace shell::url
