/*
 * Reads the updater's settings object into an UpdaterSettings, letting the test overrides replace
 * the endpoint list and the public key, and rejects anything it cannot use with a message. Every
 * endpoint is checked only after all members are read, because `allowInsecureTransport` may come
 * after `endpoints` in the object.
 */
#include "shell/services/updater/updater_settings.h"

#include <glib.h>

#include "shell/core/handle.h"

namespace shell::update {
namespace {

using Uri = RefPtr<GUri, g_uri_ref, g_uri_unref>;

// Nothing when the updater may fetch `endpoint`: HTTPS, or plain HTTP only
// when the settings admit insecure transport.
std::optional<std::string> check_endpoint(const std::string& endpoint, bool allow_insecure) {
  ErrorSlot error;
  const auto uri = Uri::adopt(g_uri_parse(endpoint.c_str(), G_URI_FLAGS_NONE, error.out()));
  // g_uri_parse accepts only absolute URIs, so a relative path such as "/latest.json" fails here.
  if (!uri) return "the update endpoint \"" + endpoint + "\" is not a URL: " + error.message();
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return "the update endpoint \"" + endpoint + "\" names no host";
  const std::string scheme = g_uri_get_scheme(uri.get());
  if (scheme == "https" || (allow_insecure && scheme == "http")) return std::nullopt;
  return "the update endpoint \"" + endpoint + "\" must use https";
}

Expected<std::vector<std::string>> endpoints_of(const nlohmann::ordered_json& value) {
  // An empty list is refused, so a configured list has at least one URL.
  if (!value.is_array() || value.empty()) return Unexpected{"`endpoints` must be a list of URLs"};
  std::vector<std::string> endpoints;
  for (const auto& endpoint : value) {
    if (!endpoint.is_string()) return Unexpected{"`endpoints` must be a list of URLs"};
    endpoints.push_back(endpoint.get<std::string>());
  }
  return endpoints;
}

}  // namespace

Expected<UpdaterSettings> read_updater_settings(const nlohmann::ordered_json* configured,
                                                const std::optional<std::string>& endpoint,
                                                const std::optional<std::string>& pubkey) {
  if (!configured || !configured->is_object())
    return Unexpected{"the updater settings are missing"};
  UpdaterSettings settings;
  bool allow_insecure = false;
  std::optional<std::string> configured_key;
  for (const auto& [key, value] : configured->items()) {
    if (key == "endpoints") {
      auto endpoints = endpoints_of(value);
      if (!endpoints) return Unexpected{endpoints.error()};
      settings.endpoints = std::move(endpoints).value();
    } else if (key == "pubkey") {
      // A pubkey that is not text is treated as absent, which ends in the missing-key error unless
      // an override supplies one.
      if (value.is_string()) configured_key = value.get<std::string>();
    } else if (key == "allowInsecureTransport") {
      if (!value.is_boolean()) return Unexpected{"`allowInsecureTransport` must be true or false"};
      allow_insecure = value.get<bool>();
    } else if (key != "windows") {
      return Unexpected{"unknown updater setting `" + key + "`"};
    }
  }

  // An override endpoint replaces the whole configured list, but is still checked against
  // allowInsecureTransport.
  if (endpoint) settings.endpoints = {*endpoint};
  if (settings.endpoints.empty()) return Unexpected{"the updater has no endpoint"};
  for (const auto& url : settings.endpoints) {
    if (auto error = check_endpoint(url, allow_insecure)) return Unexpected{*error};
  }

  if (pubkey) configured_key = pubkey;
  if (!configured_key) return Unexpected{"the updater has no public key"};
  auto key = minisign::decode_public_key(*configured_key);
  if (!key) return Unexpected{"the updater's public key is not valid: " + key.error()};
  settings.key = *key;
  return settings;
}

}  // namespace shell::update
