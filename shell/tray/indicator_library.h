// The desktop's application-indicator library (Ayatana AppIndicator 3, or the
// classic libappindicator 3 that shares its interface), loaded at run time so
// that the program starts, and says why it cannot show its tray icon, where
// neither is installed.
#pragma once

#include <span>
#include <string>

#include "shell/core/expected.h"

namespace shell {

class IndicatorLibrary {
 public:
  // The indicator object is a GObject; the menu a GtkMenu. Kept opaque here so
  // that this header carries no GTK types.
  using Indicator = void;
  using NewWithPath = Indicator* (*)(const char* id, const char* icon_name, int category,
                                     const char* icon_theme_path);
  using SetStatus = void (*)(Indicator*, int status);
  using SetMenu = void (*)(Indicator*, void* menu);
  using SetTitle = void (*)(Indicator*, const char* title);

  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusActive = 1;

  static constexpr const char* kDefaultNames[] = {"libayatana-appindicator3.so.1",
                                                  "libappindicator3.so.1"};

  // The first of `names` that loads with every function this program uses.
  // The library stays loaded until the process ends: it registers GObject
  // types, which cannot be unloaded.
  static Expected<const IndicatorLibrary*> open(std::span<const char* const> names);
  // The default names, opened once per process.
  static Expected<const IndicatorLibrary*> system();

  const std::string& name() const { return name_; }

  NewWithPath new_with_path = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetTitle set_title = nullptr;

 private:
  std::string name_;
};

}  // namespace shell
