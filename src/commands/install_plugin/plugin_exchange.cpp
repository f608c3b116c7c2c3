/*
 * Checks a host by splitting it at dots and testing each label. It takes either exactly four
 * decimal parts from 0 to 255 or a DNS name whose last label is not a number, then builds the
 * plugin URL from it. The request body is the show text encoded as a JSON string by
 * nlohmann::json.
 */
#include "src/commands/install_plugin/plugin_exchange.h"

#include <nlohmann/json.hpp>

namespace commands::plugin {
namespace {

constexpr std::string_view kPluginPath = "/gamecontrol/cogs/plugin";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_alphanumeric(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "0" to "255", without leading zeros.
bool is_address_part(std::string_view part) {
  // "010" fails here but "0" passes; at most three digits keep value small.
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  int value = 0;
  for (const char c : part) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

template <typename Test>
bool every_label(std::string_view host, Test test, int& count) {
  // The count includes a label that failed, so callers use it only on success.
  count = 0;
  while (true) {
    const auto dot = host.find('.');
    ++count;
    // An empty host or a trailing dot gives an empty label, which both tests reject.
    if (!test(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

bool is_ipv4_address(std::string_view host) {
  int parts = 0;
  return every_label(host, is_address_part, parts) && parts == 4;
}

// Letters, digits and inner hyphens, 63 at most.
bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    if (!is_alphanumeric(c) && c != '-') return false;
  }
  return true;
}

// A last label of digits, or of "0x" and hexadecimal digits, makes resolvers
// and URL parsers read the whole name as an IPv4 address.
bool ends_in_a_number(std::string_view host) {
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  // The prefix alone decides, so a last label of "0x" counts as a number too.
  if (last.starts_with("0x") || last.starts_with("0X")) return true;
  for (const char c : last) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool is_dns_name(std::string_view host) {
  int labels = 0;
  return host.size() <= 253 && every_label(host, is_dns_label, labels) && !ends_in_a_number(host);
}

}  // namespace

std::optional<std::string> plugin_exchange_url(std::string_view host) {
  if (!is_ipv4_address(host) && !is_dns_name(host)) return std::nullopt;
  return "http://" + std::string(host) + ":8000" + std::string(kPluginPath);
}

std::string plugin_request_body(std::string_view show_text) {
  return nlohmann::json(std::string(show_text)).dump();
}

}  // namespace commands::plugin
