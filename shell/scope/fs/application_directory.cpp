/*
 * Works out the per-application data folder: the XDG data home followed by the given identifier.
 * HOME is used only when absolute, else the user's password entry, else "/".
 */
#include "shell/scope/fs/application_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace shell::scope::fs {
namespace {

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::string application_data_directory(std::string_view identifier) {
  std::string data_home;
  // The XDG base-directory rules ignore relative values.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data_home = xdg;
  } else {
    data_home = home_directory();
    if (data_home.back() != '/') data_home += '/';
    data_home += ".local/share";
  }
  while (data_home.size() > 1 && data_home.back() == '/') data_home.pop_back();
  if (data_home != "/") data_home += '/';
  return data_home + std::string(identifier);
}

}  // namespace shell::scope::fs
