// The decisions of the tray handlers, apart from their effects.
#pragma once

#include <string>
#include <string_view>

#include "shell/tray/tray_icon.h"

namespace lib {

inline constexpr const char* kTrayTooltip = "Quenby COGS Didorezur";
inline constexpr const char* kShowItemId = "show";
inline constexpr const char* kQuitItemId = "quit";

enum class MenuAction { show_main_window, quit, not_handled };

// By the item's id, compared exactly.
MenuAction menu_action(std::string_view item_id);

// Only the press of the left button on the icon brings the window back.
bool shows_main_window(const shell::TrayIconEvent& event);

// The line written for a menu item the handler does not know, e.g.
// menu item MenuId("about") not handled
std::string menu_item_not_handled_line(std::string_view item_id);

}  // namespace lib
