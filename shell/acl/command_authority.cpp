/*
 * Decides whether a page's call may run and which grants admit it. classify_origin turns the page
 * URL into a local or remote origin. check searches the denied grants before the allowed ones,
 * under the lock, and answers admitted, refused or untested. The admitting entries it returns are
 * later passed to scope_for_call, which joins the command scopes they name with the service's
 * global scope.
 */
#include "shell/acl/command_authority.h"

#include <algorithm>

namespace shell::acl {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Only ASCII capitals are folded, since adding 32 maps 'A' to 'a'; every other byte, non-ASCII
  // ones included, must match exactly.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool any_matches(const std::vector<scope::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const scope::Glob& pattern) { return pattern.matches(label); });
}

// True when url equals base or continues it at a path, query or fragment boundary: with base
// /start, both /start?x and /start/a lie under it, but /started does not. An empty base admits
// nothing, and a base ending in '/' admits every URL that begins with it.
bool lies_under(std::string_view url, std::string_view base) {
  if (base.empty() || !url.starts_with(base)) return false;
  if (url.size() == base.size() || base.back() == '/') return true;
  const char next = url[base.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

CallOrigin classify_origin(std::string_view page_url, const LocalOrigins& local_origins) {
  // The scheme is the text before the first colon, so a URL without any colon can be local only
  // through the start URL.
  const auto colon = page_url.find(':');
  if (colon != std::string_view::npos) {
    const auto scheme = page_url.substr(0, colon);
    for (const auto& own : local_origins.own_schemes) {
      if (equal_ignoring_ascii_case(scheme, own)) return CallOrigin::local();
    }
  }
  if (lies_under(page_url, local_origins.start_url)) return CallOrigin::local();
  return CallOrigin::remote(std::string(page_url));
}

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

CommandAuthority::CommandAuthority(ManifestTable manifests, ResolvedGrants grants,
                                   RemoteUrlMatcher remote_url_matcher)
    : manifests_(std::move(manifests)),
      grants_(std::move(grants)),
      remote_url_matcher_(std::move(remote_url_matcher)) {}

bool CommandAuthority::entry_admits(const GrantEntry& entry, const CommandRequest& request) const {
  // A local grant needs a local caller. A remote grant needs a remote caller whose URL the matcher
  // accepts, so without a matcher no remote grant admits anything.
  const bool context_matches =
      entry.context.kind == ExecutionContext::Kind::local
          ? request.origin.kind == CallOrigin::Kind::local
          : request.origin.kind == CallOrigin::Kind::remote && remote_url_matcher_ &&
                remote_url_matcher_(entry.context.remote_url_pattern, request.origin.url);
  // Either label may admit the call, and an empty pattern list matches nothing.
  return context_matches && (any_matches(entry.webview_patterns, request.webview_label) ||
                             any_matches(entry.window_patterns, request.window_label));
}

std::vector<GrantEntry> CommandAuthority::matching_entries(
    const ResolvedGrants::CommandTable& table, const CommandRequest& request) const {
  std::vector<GrantEntry> admitting;
  const auto found = table.find(request.command);
  if (found == table.end()) return admitting;
  for (const auto& entry : found->second) {
    if (entry_admits(entry, request)) admitting.push_back(entry);
  }
  return admitting;
}

AccessDecision CommandAuthority::check(const CommandRequest& request) const {
  using Verdict = AccessDecision::Verdict;
  if (request.command == kChannelDataCommand) return {.verdict = Verdict::untested};

  bool denied = false;
  std::vector<GrantEntry> admitting;
  bool app_manifest = false;
  {
    std::lock_guard lock(mutex_);
    // Deny wins: one admitting deny entry refuses the call however many allow entries would admit
    // it, and the allow table is then not searched.
    denied = !matching_entries(grants_.denied_commands, request).empty();
    if (!denied) admitting = matching_entries(grants_.allowed_commands, request);
    app_manifest = manifests_.has_app_manifest();
  }

  // Service commands are always tested. The program's own commands are tested only when an app
  // manifest is present; otherwise they pass here untested.
  const bool tested = request.command.starts_with(kPluginPrefix) || app_manifest;
  if (!tested) return {.verdict = Verdict::untested};
  if (denied || admitting.empty()) {
    return {.verdict = Verdict::refused, .error = not_allowed_error(request.command)};
  }
  return {.verdict = Verdict::admitted, .entries = std::move(admitting)};
}

const ScopeLists* CommandAuthority::command_scope(std::uint64_t scope_id) const {
  const auto found = grants_.command_scopes.find(scope_id);
  return found == grants_.command_scopes.end() ? nullptr : &found->second;
}

const ScopeLists* CommandAuthority::global_scope(std::string_view service) const {
  const auto found = grants_.global_scopes.find(service);
  return found == grants_.global_scopes.end() ? nullptr : &found->second;
}

// Lists are joined in entry order, then the global scope is added: entries with scope ids 1 and 2
// give the allow items of scope 1, then those of 2, then the global ones. Entries without an id,
// and a service without a global scope, add nothing.
ScopeLists CommandAuthority::scope_for_call(std::string_view service,
                                            std::span<const GrantEntry> entries) const {
  ScopeLists combined;
  const auto add = [&](const ScopeLists* lists) {
    if (lists == nullptr) return;
    combined.allow.insert(combined.allow.end(), lists->allow.begin(), lists->allow.end());
    combined.deny.insert(combined.deny.end(), lists->deny.begin(), lists->deny.end());
  };
  for (const auto& entry : entries) {
    if (entry.scope_id) add(command_scope(*entry.scope_id));
  }
  add(global_scope(service));
  return combined;
}

}  // namespace shell::acl
