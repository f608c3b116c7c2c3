/*
 * Carries out the confinement that page_confinement.h promises. Scripts are added with an
 * allow-list that matches only the application's scheme, and only in the top frame. One
 * decide-policy handler, connected to each view with no user data, refuses every navigation of the
 * page or of its frames that may_load_in_page does not admit.
 */
#include "shell/app/page_confinement.h"

#include <cstdio>

#include "shell/assets/app_origin.h"

namespace shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // New windows are never made (the view answers no "create"); responses
  // come only from what a navigation admitted.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request with no URI is checked as an empty string.
  if (may_load_in_page(uri ? uri : "")) return FALSE;
  std::fprintf(stderr, "refused to load %s: the window shows only the program's own page\n",
               uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void add_own_page_script(WebKitUserContentManager* content, const std::string& source) {
  // Built once for the process; the pattern admits any host and any path under the application's
  // scheme.
  static const std::string own_pages = std::string(kAppScheme) + "://*/*";
  // WebKit takes the allow-list as a null-terminated array; the null after it in the call below
  // means no block-list.
  const char* const allowed[] = {own_pages.c_str(), nullptr};
  auto script = RefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>::adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

bool may_load_in_page(std::string_view uri) {
  // The two about: documents are the empty pages and frames a page creates itself, so they pass
  // without being of the application's origin.
  return is_app_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

SignalConnection confine_to_own_origin(WebKitWebView* view) {
  return SignalConnection(
      view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr));
}

}  // namespace shell
