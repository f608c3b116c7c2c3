/*
 * Builds the tray icon with Show and Quit items and acts on its events. setup_tray wires the menu
 * and icon events to handle_menu_event and handle_tray_icon_event. Those take their decisions from
 * menu_action and shows_main_window, then act on the application. An unknown menu id is reported
 * on standard output, quoted so that control characters stay readable on one line.
 */
#include "src/lib/tray.h"

#include <cstdio>

#include "src/lib/hooks.h"
#include "src/lib/main_window.h"

namespace lib {
namespace {

// A control character as an escape: the common ones by name, the rest by
// code point, as in \u{1b}.
std::string escaped_control(unsigned code_point) {
  switch (code_point) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\0':
      return "\\0";
    default: {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", code_point);
      return escape;
    }
  }
}

// The id between double quotes, with quotes, backslashes and control
// characters (C0, DEL and C1) escaped.
std::string quoted_id(std::string_view id) {
  std::string out = "\"";
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Works on bytes, not characters: other multi-byte UTF-8 sequences pass through unchanged.
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      out += escaped_control(byte);
    } else if (byte == 0xc2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(id[i + 1]) <= 0x9f) {
      // UTF-8 encodes U+0080 to U+009F as 0xC2 followed by the code point's own byte, so that byte
      // is escaped and the index skips it; a 0xC2 before any other byte is copied unchanged.
      out += escaped_control(static_cast<unsigned char>(id[++i]));  // U+0080 to U+009F
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

void write_line(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", line.c_str());
  // Flushed at once, so that a process reading a piped standard output sees each line when it
  // happens.
  std::fflush(stream);
}

void show_main_window_if_any(const shell::Application& app) {
  if (auto main = find_main_window(app)) show_main_window(*main);
}

}  // namespace

MenuAction menu_action(std::string_view item_id) {
  if (item_id == kShowItemId) return MenuAction::show_main_window;
  if (item_id == kQuitItemId) return MenuAction::quit;
  return MenuAction::not_handled;
}

bool shows_main_window(const shell::TrayIconEvent& event) {
  using Event = shell::TrayIconEvent;
  return event.kind == Event::Kind::click && event.button == Event::Button::left &&
         event.state == Event::ButtonState::down;
}

std::string menu_item_not_handled_line(std::string_view item_id) {
  return "menu item MenuId(" + quoted_id(item_id) + ") not handled";
}

std::optional<std::string> setup_tray(shell::Application& app) {
  auto show = shell::MenuItem::create(kShowItemId, "Show", true, std::nullopt);
  // Each failure returns its error text; nullopt means the tray was built.
  if (!show) return show.error();
  auto quit = shell::MenuItem::create(kQuitItemId, "Quit", true, std::nullopt);
  if (!quit) return quit.error();
  shell::Menu menu{{std::move(show).value(), std::move(quit).value()}};

  const auto& icon = app.context().default_window_icon;
  if (!icon) return std::string("the application has no default window icon for the tray");
  shell::TrayIconBuilder tray;
  // The handlers hold app by reference, so the application must outlive the tray.
  tray.image(shell::TrayImage::copy_of(*icon))
      .tooltip(kTrayTooltip)
      .menu(std::move(menu))
      .menu_on_left_click(false)
      .on_menu_event([&app](const shell::MenuEvent& event) { handle_menu_event(app, event); })
      .on_tray_icon_event([&app](shell::TrayIcon&, const shell::TrayIconEvent& event) {
        handle_tray_icon_event(app, event);
      });
  auto built = tray.build(app.trays());
  if (!built) return built.error();
  return std::nullopt;
}

void handle_menu_event(shell::Application& app, const shell::MenuEvent& event) {
  switch (menu_action(event.id)) {
    case MenuAction::show_main_window:
      show_main_window_if_any(app);
      break;
    case MenuAction::quit:
      // Written and flushed before exit, so the line is out even as the loop ends.
      write_line(stdout, "quit menu item was clicked");
      app.exit(0);
      break;
    case MenuAction::not_handled:
      write_line(stdout, menu_item_not_handled_line(event.id));
      break;
  }
}

void handle_tray_icon_event(shell::Application& app, const shell::TrayIconEvent& event) {
  if (shows_main_window(event)) show_main_window_if_any(app);
}

}  // namespace lib
