/*
 * Owns the tray icons and the handlers of their events. Menu events go to every menu handler, in
 * the order they were added; icon events go only to the handler registered under that icon's id.
 */
#include "shell/tray/tray_registry.h"

#include <cstdio>

namespace shell {

TrayRegistry::~TrayRegistry() {
  // Without clear(), members would be destroyed in reverse order, so the handlers would go before
  // the icons whose menus deliver to this registry.
  clear();
}

TrayIcon& TrayRegistry::keep(std::unique_ptr<TrayIcon> icon) {
  icons_.push_back(std::move(icon));
  return *icons_.back();
}

void TrayRegistry::add_menu_event_handler(MenuEventHandler handler) {
  menu_event_handlers_.push_back(std::move(handler));
}

void TrayRegistry::set_tray_icon_event_handler(const std::string& tray_id,
                                               TrayIconEventHandler handler) {
  // A second handler for the same id replaces the first.
  tray_icon_event_handlers_[tray_id] = std::move(handler);
}

void TrayRegistry::deliver_menu_event(const MenuEvent& event) {
  for (const auto& handler : menu_event_handlers_) {
    try {
      // A handler that throws is reported, and the later handlers still run.
      handler(event);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "menu event handler failed: %s\n", e.what());
    }
  }
}

void TrayRegistry::deliver_tray_icon_event(TrayIcon& icon, const TrayIconEvent& event) {
  auto handler = tray_icon_event_handlers_.find(icon.id());
  // An icon with no handler ignores its events.
  if (handler == tray_icon_event_handlers_.end()) return;
  try {
    handler->second(icon, event);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tray icon event handler failed: %s\n", e.what());
  }
}

void TrayRegistry::clear() {
  icons_.clear();
  menu_event_handlers_.clear();
  tray_icon_event_handlers_.clear();
}

}  // namespace shell
