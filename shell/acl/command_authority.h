#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/manifest_table.h"
#include "shell/acl/resolved_grants.h"
#include "shell/acl/scope_item.h"

namespace shell::acl {

// The shell's internal command through which the page fetches queued channel data
// (response bodies, watch events, download progress). It is never tested.
inline constexpr std::string_view kChannelDataCommand = "plugin:__shell_channel__|fetch";
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Where the calling page was loaded from.
struct CallOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url{};  // the page's URL when remote

  static CallOrigin local() { return {}; }
  static CallOrigin remote(std::string url) { return {Kind::remote, std::move(url)}; }
};

// What makes a page's origin the application's own.
struct LocalOrigins {
  std::vector<std::string>
      own_schemes{};        // URI schemes the program registers, e.g. its asset scheme
  std::string start_url{};  // pages under this URL are local too (empty: none)
};

// Local when the page URL uses one of the program's own schemes (compared without
// letter case) or lies under the start URL; remote otherwise.
CallOrigin classify_origin(std::string_view page_url, const LocalOrigins& local_origins);

// One incoming call of the page, as the bridge sees it.
struct CommandRequest {
  std::string_view command{};  // exactly as sent
  std::string_view window_label{};
  std::string_view webview_label{};
  CallOrigin origin{};
};

struct AccessDecision {
  enum class Verdict {
    admitted,  // `entries` hold the admitting grants, in table order
    refused,   // `error` holds the answer for the page; no service may run
    untested,  // outside the grants: the shell's own commands and the channel-data command
  };
  Verdict verdict = Verdict::refused;
  std::vector<GrantEntry> entries{};
  std::string error{};

  bool may_run() const { return verdict != Verdict::refused; }
};

// Decides, for every call of the page, whether a granted permission admits it.
// Thread-safe: lookups run under the authority's own lock; the tables never change
// after construction, so the scope accessors hand out references that stay valid for
// the authority's life.
class CommandAuthority {
 public:
  // Tests a remote page's URL against a remote context's pattern. Without one, no
  // remote context admits anything.
  using RemoteUrlMatcher = std::function<bool(std::string_view pattern, std::string_view url)>;

  CommandAuthority(ManifestTable manifests, ResolvedGrants grants,
                   RemoteUrlMatcher remote_url_matcher = {});

  AccessDecision check(const CommandRequest& request) const;

  const ScopeLists* command_scope(std::uint64_t scope_id) const;
  const ScopeLists* global_scope(std::string_view service) const;

  // The scope of one admitted call of `service`: the command scopes that its entries
  // name, then the service's global scope, allow and deny lists each concatenated.
  ScopeLists scope_for_call(std::string_view service, std::span<const GrantEntry> entries) const;

  const ResolvedGrants& grants() const { return grants_; }
  const ManifestTable& manifests() const { return manifests_; }

 private:
  bool entry_admits(const GrantEntry& entry, const CommandRequest& request) const;
  std::vector<GrantEntry> matching_entries(const ResolvedGrants::CommandTable& table,
                                           const CommandRequest& request) const;

  mutable std::mutex mutex_;
  const ManifestTable manifests_;
  const ResolvedGrants grants_;
  const RemoteUrlMatcher remote_url_matcher_;
};

// The answer of a refused call.
std::string not_allowed_error(std::string_view command);

}  // namespace shell::acl
