/*
 * Lets the page turn login autostart on and off through three commands. The entry path comes from
 * the home folder and the product name set in initialize. enable builds the entry text and writes
 * it with replace_file after creating the autostart folder; disable removes the file, and
 * is_enabled checks whether it exists.
 */
#include "shell/services/autostart/autostart_service.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/core/replace_file.h"
#include "shell/services/autostart/autostart_entry.h"

namespace shell {
namespace {

// Everything before the last '/'; entry paths always contain one.
std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

}  // namespace

AutostartService::AutostartService(LauncherKind kind, std::vector<std::string> extra_arguments)
    : Service("autostart"), kind_(kind), extra_arguments_(std::move(extra_arguments)) {
  // is_enabled answers a JSON boolean; enable and disable answer null on success.
  add_command("is_enabled", [this](Invocation&) { return nlohmann::json(is_enabled()); });
  add_command("enable", [this](Invocation&) { return enable(); });
  add_command("disable", [this](Invocation&) { return disable(); });
}

std::optional<std::string> AutostartService::initialize(const ServiceContext& context) {
  // entry_path uses name_, so it stays empty until this runs.
  name_ = context.configuration->product_name;
  return std::nullopt;
}

std::string AutostartService::entry_path() const {
  return autostart::entry_path(g_get_home_dir(), name_);
}

bool AutostartService::is_enabled() const {
  // Only the file's existence counts, not its contents.
  return access(entry_path().c_str(), F_OK) == 0;
}

Expected<nlohmann::json> AutostartService::enable() const {
  const std::string path = entry_path();
  const auto fail = [&](const std::string& reason) {
    return Unexpected{"failed to enable autostart in " + path + ": " + reason};
  };
  const auto program = autostart::program_path();
  if (!program) return fail("the program's own path is unknown");
  const auto text = autostart::entry_text(name_, *program, extra_arguments_);
  if (!text) return fail(text.error());
  // "autostart" is made when missing, ".config" is not: without it the home is not a desktop's.
  const std::string folder = folder_of(path);
  // Only the last folder is created, with mode 0700; a folder that already exists is fine.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + folder + ": " + std::strerror(errno));
  }
  // replace_file returns an error text when it fails.
  if (auto error = replace_file(path, *text)) return fail(*error);
  return nlohmann::json(nullptr);
}

Expected<nlohmann::json> AutostartService::disable() const {
  const std::string path = entry_path();
  // A missing file counts as success, so disabling twice does not fail.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Unexpected{"failed to disable autostart: cannot remove " + path + ": " +
                      std::strerror(errno)};
  }
  return nlohmann::json(nullptr);
}

}  // namespace shell
