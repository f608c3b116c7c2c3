// The application's tray icons and the handlers of their events. The
// application owns one; tray icons are built into it and live as long as it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray/menu.h"
#include "shell/tray/tray_icon.h"

namespace shell {

class TrayRegistry {
 public:
  // `identifier` names the indicators on the session bus.
  explicit TrayRegistry(std::string identifier) : identifier_(std::move(identifier)) {}
  ~TrayRegistry();
  TrayRegistry(const TrayRegistry&) = delete;
  TrayRegistry& operator=(const TrayRegistry&) = delete;

  const std::string& identifier() const { return identifier_; }
  int count() const { return static_cast<int>(icons_.size()); }

  TrayIcon& keep(std::unique_ptr<TrayIcon> icon);
  // Menu event handlers receive the events of every menu of the application.
  void add_menu_event_handler(MenuEventHandler handler);
  void set_tray_icon_event_handler(const std::string& tray_id, TrayIconEventHandler handler);

  // Both run from GTK signal handlers: no exception leaves them.
  void deliver_menu_event(const MenuEvent& event);
  void deliver_tray_icon_event(TrayIcon& icon, const TrayIconEvent& event);

  // Removes the icons first: their menus deliver to this registry.
  void clear();

 private:
  std::string identifier_;
  std::vector<std::unique_ptr<TrayIcon>> icons_;
  std::vector<MenuEventHandler> menu_event_handlers_;
  std::map<std::string, TrayIconEventHandler, std::less<>> tray_icon_event_handlers_;
};

}  // namespace shell
