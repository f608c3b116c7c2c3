/*
 * Builds URLs on the application's scheme and host, and decides whether a URL is of the
 * application's own origin by the command authority's classifier.
 */
#include "shell/assets/app_origin.h"

namespace shell {

std::string app_url(std::string_view path) {
  return std::string(kAppScheme) + "://" + kAppHost + std::string(path);
}

const acl::LocalOrigins& app_origins() {
  // Built once, on the first call.
  static const acl::LocalOrigins origins{.own_schemes = {kAppScheme}, .start_url = app_url("/")};
  return origins;
}

bool is_app_origin(std::string_view url) {
  return acl::classify_origin(url, app_origins()).kind == acl::CallOrigin::Kind::local;
}

}  // namespace shell
