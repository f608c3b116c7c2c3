// One program per data folder. The first start owns a name on the session bus
// made from its data folder, as GApplication owns its application id; a later
// start with the same folder asks that program to show itself
// (org.freedesktop.Application's Activate) and ends. Programs with other data
// folders own other names and run side by side.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/core/handle.h"

namespace shell {

class SingleInstance {
 public:
  enum class Role {
    first,        // this start owns the name: it is the one program
    handed_over,  // the running program was asked to show itself and said yes
    alongside,    // no session bus, or the running program did not answer
  };

  // The name owned for a data folder: the identifier's elements made valid
  // for a bus name, then one element from a hash of the folder's path.
  static std::string bus_name(const std::string& identifier, const std::string& data_dir);

  // Claims the name of `data_dir`, or hands over to the program that owns it
  // when it answers within `answer_within`. Runs before the event loop: an
  // activation that arrives meanwhile waits for the loop.
  SingleInstance(const std::string& identifier, const std::string& data_dir,
                 std::chrono::milliseconds answer_within);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  // Why this start runs alongside a running program; empty otherwise, and
  // without a session bus.
  const std::string& reason() const { return reason_; }

  // Runs on the main thread for every later start that hands over.
  void on_activate(std::function<void()> handler) { activate_ = std::move(handler); }

  // Lets go of the name, so that the next start, or the restarted program
  // itself, becomes the one program. Waits until the bus has taken it back.
  void release();

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  void claim(std::chrono::milliseconds answer_within);
  Role hand_over(std::chrono::milliseconds answer_within);

  std::string name_;
  std::string object_path_;
  RefPtr<GDBusConnection> bus_;
  unsigned registration_ = 0;
  bool in_line_ = false;  // owns the name, or waits in the bus's queue for it
  Role role_ = Role::alongside;
  std::string reason_;
  std::function<void()> activate_;
};

}  // namespace shell
