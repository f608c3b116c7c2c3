/*
 * Registers the page's four fetch commands and hands each one to the HTTP client. A fetch parses
 * the URL once and checks that serialisation against an allow-list built from the call's scope. A
 * data URL is then answered locally; any other allowed URL gets the service's User-Agent and page
 * origin and is started with a redirect check bound to the same allow-list. The other commands
 * pass the rid straight to the client, so `initialize` must create the client before any command
 * runs.
 */
#include "shell/services/http/http_service.h"

#include <algorithm>
#include <cstdlib>

#include "shell/scope/url/http_allow_list.h"
#include "shell/scope/url/url.h"
#include "shell/services/http/data_url.h"
#include "shell/services/http/fetch_request.h"
#include "shell/services/http/http_client.h"

namespace shell {
namespace {

using Outcome = url::HttpScopeVerdict::Outcome;

// Scope items without a text `url` member are skipped.
std::vector<std::string> url_values(const std::vector<acl::ScopeItem>& items) {
  std::vector<std::string> urls;
  for (const auto& item : items) {
    if (auto value = item.text_member("url")) urls.emplace_back(*value);
  }
  return urls;
}

// "Product-Name/version": the product's name as an HTTP product token.
std::string user_agent_of(const AppConfiguration* configuration) {
  // Spaces become hyphens to make one token: product "My Show" with version "1.2" gives
  // "My-Show/1.2".
  if (!configuration) return "quenby-shell";
  std::string product = configuration->product_name;
  std::replace(product.begin(), product.end(), ' ', '-');
  return product + "/" + configuration->version;
}

// Proxies from the environment; the trust store reads SSL_CERT_FILE and SSL_CERT_DIR itself.
http::ClientSettings settings_from_environment() {
  // Trust is left empty, so the client falls back to the system's store.
  return http::ClientSettings{
      net::ProxySettings::from_environment(
          [](const char* name) -> const char* { return std::getenv(name); }),
      std::nullopt};
}

http::LocalResponse data_url_response(const std::string& href, http::DataUrlContent content) {
  return http::LocalResponse{
      200, "OK", {{"content-type", std::move(content.mime_type)}}, href, std::move(content.body)};
}

}  // namespace

// Only `fetch` answers by its return value; the other three commands hand their responder to the
// client, which answers from its own thread.
HttpService::HttpService() : Service("http") {
  add_command("fetch", params<http::ClientConfig>("clientConfig"),
              [this](Invocation& call, http::ClientConfig config) {
                return fetch(call, std::move(config));
              });
  add_command("fetch_send", params<std::uint64_t>("rid"),
              [this](Invocation& call, std::uint64_t rid) {
                client_->send(rid, std::move(call.responder));
              });
  add_command("fetch_read_body", params<std::uint64_t>("rid"),
              [this](Invocation& call, std::uint64_t rid) {
                client_->read_body(rid, std::move(call.responder));
              });
  add_command("fetch_cancel", params<std::uint64_t>("rid"),
              [this](Invocation& call, std::uint64_t rid) {
                client_->cancel(rid, std::move(call.responder));
              });
}

HttpService::~HttpService() = default;

std::optional<std::string> HttpService::initialize(const ServiceContext& context) {
  user_agent_ = user_agent_of(context.configuration);
  client_ = std::make_unique<http::HttpClient>(settings_from_environment());
  return std::nullopt;
}

void HttpService::shutdown() {
  if (client_) client_->stop();
}

// Allow-lists are cached by equal scope lists, found by a linear search. A call without context or
// authority gets empty scope lists.
std::shared_ptr<const url::HttpAllowList> HttpService::allow_list_for(const Invocation& call) {
  acl::ScopeLists scope;
  if (call.context && call.context->authority) {
    scope = call.context->authority->scope_for_call("http", call.grants);
  }
  for (const auto& [lists, allow_list] : allow_lists_) {
    if (lists == scope) return allow_list;
  }
  auto allow_list =
      std::make_shared<const url::HttpAllowList>(url_values(scope.allow), url_values(scope.deny));
  allow_lists_.emplace_back(std::move(scope), allow_list);
  return allow_list;
}

Expected<nlohmann::json> HttpService::fetch(Invocation& call, http::ClientConfig config) {
  // The URL is checked and sent in the one serialisation, so that what the
  // allow-list saw is what goes out.
  const auto parsed = url::parse_url(config.url);
  // A URL that does not parse is checked as written.
  std::string href = parsed ? parsed->href() : config.url;
  const auto allow_list = allow_list_for(call);
  const auto verdict = allow_list->check(href);

  // Ids are never reused, so an id taken by a refused fetch is simply skipped.
  const std::uint64_t rid = client_->new_id();
  // A data URL is answered from its own content, without the network, under the same rid.
  if (verdict.outcome == Outcome::kDataUrl) {
    auto content = http::process_data_url(*parsed);
    if (!content) return Unexpected{"invalid data url: " + config.url};
    client_->start_local(rid, data_url_response(href, std::move(*content)));
    return nlohmann::json(rid);
  }
  if (!verdict.allowed()) return Unexpected{verdict.message};

  // The fragment is dropped because a request's URL is sent without one.
  url::Url without_fragment = *parsed;
  without_fragment.fragment.reset();
  auto request = http::prepare_request(std::move(config), without_fragment.href(),
                                       http::DefaultHeaders{user_agent_, call.page_url});
  if (!request) return Unexpected{request.error()};
  // The check captures the shared allow-list, so every redirect hop is judged by the list that
  // passed the first URL.
  client_->start(rid, std::move(request).value(),
                 [allow_list](const std::string& next) -> std::optional<std::string> {
                   const auto redirect = allow_list->check(next);
                   if (redirect.allowed()) return std::nullopt;
                   return redirect.message;
                 });
  return nlohmann::json(rid);
}

}  // namespace shell
