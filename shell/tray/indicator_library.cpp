/*
 * Loads the indicator library by trying candidate names in order and keeping the first whose four
 * functions all resolve. Each loaded library goes into a process-wide map by name, under a mutex,
 * so later opens of that name return the same object. When every candidate fails, the reasons are
 * gathered into one message.
 */
#include "shell/tray/indicator_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace shell {
namespace {

template <typename Function>
bool resolve(void* handle, const char* symbol, Function& out) {
  // A null result counts as a missing function, so the library is refused.
  out = reinterpret_cast<Function>(dlsym(handle, symbol));
  return out != nullptr;
}

// Libraries opened so far, by name; never closed (see the header).
std::map<std::string, std::unique_ptr<IndicatorLibrary>, std::less<>>& opened() {
  static std::map<std::string, std::unique_ptr<IndicatorLibrary>, std::less<>> libraries;
  return libraries;
}

}  // namespace

Expected<const IndicatorLibrary*> IndicatorLibrary::open(std::span<const char* const> names) {
  static std::mutex lock;
  const std::scoped_lock hold(lock);
  std::string reasons;
  for (const char* name : names) {
    // A name that loaded earlier returns its stored library before dlopen is tried again.
    if (auto known = opened().find(name); known != opened().end()) return known->second.get();
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      reasons += std::string(reasons.empty() ? "" : "; ") + dlerror();
      continue;
    }
    auto library = std::make_unique<IndicatorLibrary>();
    library->name_ = name;
    if (!resolve(handle, "app_indicator_new_with_path", library->new_with_path) ||
        !resolve(handle, "app_indicator_set_status", library->set_status) ||
        !resolve(handle, "app_indicator_set_menu", library->set_menu) ||
        !resolve(handle, "app_indicator_set_title", library->set_title)) {
      // Here dlerror reports the symbol dlsym could not find; when it has nothing, a general
      // reason is used.
      const char* missing = dlerror();
      reasons += std::string(reasons.empty() ? "" : "; ") + name + ": " +
                 (missing ? missing : "a function is missing");
      // Only a library with every function resolved stays loaded.
      dlclose(handle);
      continue;
    }
    return opened().emplace(name, std::move(library)).first->second.get();
  }
  return Unexpected{
      "the tray icon needs Ayatana AppIndicator 3 or libappindicator 3, and neither could be "
      "loaded (" +
      reasons + ")"};
}

Expected<const IndicatorLibrary*> IndicatorLibrary::system() {
  return open(kDefaultNames);
}

}  // namespace shell
