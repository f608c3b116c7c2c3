// The tray icon: an image, a tooltip and a menu in the desktop's tray. It is
// kept by the application and lives until the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/expected.h"
#include "shell/tray/menu.h"

namespace shell {

class TrayIcon;
class TrayRegistry;
struct WindowIcon;

struct TrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top

  static TrayImage copy_of(const WindowIcon& icon);
  bool is_usable() const;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;         // of a click or a double click
  ButtonState state = ButtonState::up;  // of a click
};

using TrayIconEventHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;

class TrayIconBuilder {
 public:
  TrayIconBuilder& image(TrayImage image);
  TrayIconBuilder& tooltip(std::string text);
  TrayIconBuilder& title(std::string text);
  TrayIconBuilder& menu(Menu menu);
  // Application indicators open the menu on every click whatever this says.
  TrayIconBuilder& menu_on_left_click(bool enabled);
  // Registered with the application: it receives the events of all its menus.
  TrayIconBuilder& on_menu_event(MenuEventHandler handler);
  // Registered under the icon's id. Application indicators report no clicks.
  TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

  // Shows the icon. The application keeps it; the result only refers to it.
  // An image that cannot be shown leaves the icon without one, and is no error.
  Expected<TrayIcon*> build(TrayRegistry& registry);

 private:
  std::optional<TrayImage> image_;
  std::optional<std::string> tooltip_;
  std::optional<std::string> title_;
  Menu menu_;
  bool menu_on_left_click_ = true;
  MenuEventHandler menu_handler_;
  TrayIconEventHandler icon_handler_;
};

class TrayIcon {
 public:
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }

 private:
  friend class TrayIconBuilder;
  struct Native;
  TrayIcon(std::string id, std::unique_ptr<Native> native);

  std::string id_;
  std::unique_ptr<Native> native_;
};

}  // namespace shell
