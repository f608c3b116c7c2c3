// Menus of the application: items in order, and the event of an activated item.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/expected.h"

namespace shell {

class Application;

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  // In GTK's notation, e.g. "<Control>q"; none when empty.
  std::optional<std::string> accelerator;

  // The item, or an error when the accelerator names no key.
  static Expected<MenuItem> create(std::string id, std::string label, bool enabled,
                                   std::optional<std::string> accelerator);
};

struct Menu {
  std::vector<MenuItem> items;  // shown in this order
};

// An item of one of the application's menus was activated.
struct MenuEvent {
  std::string id;
};

using MenuEventHandler = std::function<void(const MenuEvent&)>;

}  // namespace shell
