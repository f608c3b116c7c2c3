// The HTTP fetch service: the page's HTTP requests, bounded by the allow-list.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/acl/scope_item.h"
#include "shell/services/service.h"

namespace shell {

namespace url {
class HttpAllowList;
}
namespace http {
class HttpClient;
struct ClientConfig;
}  // namespace http

class HttpService : public Service {
 public:
  HttpService();
  ~HttpService() override;

  std::optional<std::string> initialize(const ServiceContext& context) override;
  void shutdown() override;

 private:
  Expected<nlohmann::json> fetch(Invocation& call, http::ClientConfig config);
  // The call's scope in its matching form, converted on first use and kept.
  std::shared_ptr<const url::HttpAllowList> allow_list_for(const Invocation& call);

  std::string user_agent_;
  std::unique_ptr<http::HttpClient> client_;
  std::vector<std::pair<acl::ScopeLists, std::shared_ptr<const url::HttpAllowList>>> allow_lists_;
};

}  // namespace shell
