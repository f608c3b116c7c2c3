// What a service may reach of the application, handed to it once when the
// application is built. Services see this and nothing more of the shell.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/acl/command_authority.h"
#include "shell/config/app_configuration.h"

typedef struct _GtkWindow GtkWindow;

namespace shell {

class ChannelStore;
class Channel;
struct Invocation;

struct ServiceContext {
  // The application data directory: the XDG data home + the identifier.
  std::string data_dir;
  const AppConfiguration* configuration = nullptr;
  // The grants and their scopes; read-only for the life of the process.
  const acl::CommandAuthority* authority = nullptr;
  std::shared_ptr<ChannelStore> channels;

  // The GTK window with this label, or null (for dialogs that need a parent).
  std::function<GtkWindow*(std::string_view label)> find_window;
  // The page's end of the channel named by a call's argument, or nothing when
  // the argument names none.
  std::function<std::optional<Channel>(const nlohmann::json& argument, const Invocation& call)>
      open_channel;
  // An orderly end of the event loop: every service's `shutdown` runs first.
  std::function<void(int exit_code)> exit;
  // An orderly end, after which the executable starts anew.
  std::function<void()> restart;

  // Work for the GUI thread is posted with shell::run_on_main_thread.
};

}  // namespace shell
