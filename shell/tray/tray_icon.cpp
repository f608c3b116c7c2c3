/*
 * Builds a tray icon as an application indicator. The image is written to a PNG file, because the
 * indicator takes icons by name and folder. The menu is built as a GTK menu, with one activate
 * handler per item. The indicator is then created through the loaded library and made active.
 * Native keeps everything the icon needs alive, and the registry keeps the finished TrayIcon and
 * receives the menu events its items deliver.
 */
#include "shell/tray/tray_icon.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>

#include "shell/config/window_icon.h"
#include "shell/core/handle.h"
#include "shell/tray/icon_file.h"
#include "shell/tray/indicator_library.h"
#include "shell/tray/tray_registry.h"

namespace shell {
namespace {

// Indicator ids name D-Bus object paths, which allow letters, digits and "_".
std::string indicator_id(const TrayRegistry& registry, int number) {
  // For example, an identifier "my-app" with number 1 gives "my_app_tray_1".
  std::string id = registry.identifier();
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id + "_tray_" + std::to_string(number);
}

}  // namespace

TrayImage TrayImage::copy_of(const WindowIcon& icon) {
  // The pixels are copied into the image's own vector, so the tray image does not depend on the
  // window icon staying alive.
  return TrayImage{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
}

bool TrayImage::is_usable() const {
  // Four bytes a pixel with no row padding: a 16×16 image needs exactly 1024 bytes. The PNG is
  // written with a row stride of width*4, so any other size is refused.
  return width > 0 && height > 0 &&
         rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// The GTK menu that the indicator exports over D-Bus, and the indicator.
struct TrayIcon::Native {
  // Each binding is allocated on its own and owned by items, so the pointer given to the activate
  // signal stays valid as the vector grows.
  struct ItemBinding {
    TrayRegistry* registry;
    std::string id;
  };

  void add_item(TrayRegistry& registry, const MenuItem& item) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.accelerator) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(item.accelerator->c_str(), &key, &modifiers);
      // The accelerator goes into the menu's group with GTK_ACCEL_VISIBLE, so GTK shows it beside
      // the label.
      gtk_widget_add_accelerator(widget, "activate", accelerators.get(), key, modifiers,
                                 GTK_ACCEL_VISIBLE);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
    gtk_widget_show(widget);
    items.push_back(std::make_unique<ItemBinding>(ItemBinding{&registry, item.id}));
    // Each connection is kept in signals, which ~Native clears before it destroys the menu.
    signals.emplace_back(
        widget, g_signal_connect(widget, "activate", G_CALLBACK(on_activate), items.back().get()));
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    binding->registry->deliver_menu_event(MenuEvent{binding->id});
  }

  // The indicator is released first because it holds the menu; then the signals go, then the menu
  // widget. items and image are freed only after this body, when nothing can activate an item.
  ~Native() {
    indicator.reset();  // it holds the menu
    signals.clear();
    if (menu) gtk_widget_destroy(menu.get());
  }

  std::optional<IconFile> image;
  std::vector<std::unique_ptr<ItemBinding>> items;
  RefPtr<GtkAccelGroup> accelerators;
  RefPtr<GtkWidget> menu;
  std::vector<SignalConnection> signals;
  RefPtr<GObject> indicator;
  RefPtr<GDBusConnection> session_bus;
};

TrayIcon::TrayIcon(std::string id, std::unique_ptr<Native> native)
    : id_(std::move(id)), native_(std::move(native)) {}

TrayIcon::~TrayIcon() = default;

TrayIconBuilder& TrayIconBuilder::image(TrayImage image) {
  image_ = std::move(image);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  tooltip_ = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  menu_ = std::move(menu);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu_on_left_click(bool enabled) {
  menu_on_left_click_ = enabled;
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
  icon_handler_ = std::move(handler);
  return *this;
}

Expected<TrayIcon*> TrayIconBuilder::build(TrayRegistry& registry) {
  auto library = IndicatorLibrary::system();
  if (!library) return Unexpected{library.error()};
  // The number counts the icons kept so far, so the first icon gets 1 and each later build before
  // a clear gets the next number.
  const std::string id = indicator_id(registry, registry.count() + 1);

  auto native = std::make_unique<TrayIcon::Native>();
  if (image_) {
    // The file is named after the indicator id, in a folder whose name starts with the identifier
    // followed by "-tray".
    auto file = IconFile::write(*image_, registry.identifier() + "-tray", id);
    if (file) {
      native->image.emplace(std::move(file).value());
    } else {
      std::fprintf(stderr, "the tray icon is shown without an image: %s\n", file.error().c_str());
    }
  }

  native->accelerators = RefPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  // g_object_ref_sink takes the floating reference of the new menu, so the RefPtr owns it until
  // ~Native destroys it.
  native->menu = RefPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  gtk_menu_set_accel_group(GTK_MENU(native->menu.get()), native->accelerators.get());
  for (const auto& item : menu_.items) native->add_item(registry, item);

  // The indicator and its menu server each get the session bus on their own,
  // on a thread; while it is still being made, the indicator can miss its
  // registration with the tray for good (seen on loaded machines). Made here,
  // the bus exists before they ask.
  native->session_bus =
      RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  const IndicatorLibrary& indicator = **library;
  native->indicator = RefPtr<GObject>::adopt(G_OBJECT(
      indicator.new_with_path(id.c_str(), native->image ? native->image->icon_name().c_str() : "",
                              IndicatorLibrary::kCategoryApplicationStatus,
                              native->image ? native->image->folder().c_str() : nullptr)));
  if (!native->indicator) return Unexpected{"the tray icon could not be created"};
  // An indicator has a title but no tooltip of its own; trays show the title
  // where others show a tooltip.
  if (auto text = title_ ? title_ : tooltip_)
    indicator.set_title(native->indicator.get(), text->c_str());
  indicator.set_menu(native->indicator.get(), native->menu.get());
  indicator.set_status(native->indicator.get(), IndicatorLibrary::kStatusActive);

  // The handlers are moved out, so a second build on the same builder registers neither of them
  // again.
  if (menu_handler_) registry.add_menu_event_handler(std::move(menu_handler_));
  if (icon_handler_) registry.set_tray_icon_event_handler(id, std::move(icon_handler_));
  // The constructor is private, with TrayIconBuilder as its friend, so make_unique cannot reach
  // it. The returned pointer stays valid while the registry keeps the icon.
  return &registry.keep(std::unique_ptr<TrayIcon>(new TrayIcon(id, std::move(native))));
}

}  // namespace shell
