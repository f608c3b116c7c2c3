/*
 * Builds a menu item after checking that its accelerator parses to a key; an item without an
 * accelerator is always accepted.
 */
#include "shell/tray/menu.h"

#include <gtk/gtk.h>

namespace shell {

Expected<MenuItem> MenuItem::create(std::string id, std::string label, bool enabled,
                                    std::optional<std::string> accelerator) {
  if (accelerator) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    // gtk_accelerator_parse leaves the key at 0 when the text names none.
    if (key == 0) {
      return Unexpected{"the accelerator \"" + *accelerator + "\" of the menu item \"" + id +
                        "\" names no key"};
    }
  }
  return MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

}  // namespace shell
