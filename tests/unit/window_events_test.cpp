// The window hook and Show on a real GTK window (the suite runs under Xvfb).
#include <gtest/gtest.h>

#include "src/lib/hooks.h"
#include "src/lib/main_window.h"

namespace lib {
namespace {

// The fixture wraps a fresh web view in a shell::Window with default settings and feeds its events
// to handle_window_event.
class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check returns false when there is no display, so the test fails with a message
    // instead of crashing inside GTK.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need a display";
    window_ = std::make_unique<shell::Window>(shell::WindowSettings{},
                                              WEBKIT_WEB_VIEW(webkit_web_view_new()), std::nullopt);
    // The lambda reads tray_ at each event, so a test can change it after SetUp and before acting.
    window_->set_event_sink(
        [this](const shell::WindowEvent& e) { handle_window_event(*window_, e, tray_); });
  }

  // What the desktop does on the window's close button; true when the window stays.
  bool request_close() {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // The reference is taken because gdk_event_free releases the window stored in the event.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget())));
    gboolean kept = FALSE;
    // kept receives the handlers' result; TRUE means a handler stopped GTK's default destroy.
    g_signal_emit_by_name(widget(), "delete-event", event, &kept);
    gdk_event_free(event);
    return kept;
  }

  void destroy() { gtk_widget_destroy(widget()); }
  GtkWidget* widget() const { return GTK_WIDGET(window_->gtk_window()); }

  std::unique_ptr<shell::Window> window_;
  TrayHost tray_ = TrayHost::shows_icon;
};

TEST_F(MainWindow, WithoutATrayAClosedWindowIsMinimizedAndKeptShown) {
  tray_ = TrayHost::none;
  ASSERT_TRUE(window_->is_visible());
  // The empty capture proves the close was handled without reporting an error.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(request_close());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Without a window manager, the request to minimize leaves it on the display.
  EXPECT_TRUE(window_->is_visible());
}

TEST_F(MainWindow, AClosedWindowIsHiddenAndKept) {
  ASSERT_TRUE(window_->is_visible());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(request_close());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(window_->is_visible());

  // After the close hid the window, Show must make it visible again.
  show_main_window(WebviewWindow{*window_, "main"});
  EXPECT_TRUE(window_->is_visible());
}

TEST_F(MainWindow, ACloseThatCannotHideIsToldAndVetoedAllTheSame) {
  // With the widget destroyed, the close event is built by hand, and close_prevented_ points at a
  // local flag.
  destroy();
  bool prevented = false;
  shell::WindowEvent close{shell::WindowEvent::Kind::close_requested};
  close.close_prevented_ = &prevented;
  for (auto tray : {TrayHost::shows_icon, TrayHost::none}) {
    SCOPED_TRACE(static_cast<int>(tray));
    testing::internal::CaptureStderr();
    // The flag is reset each pass so the second tray mode cannot pass on the first one's result.
    prevented = false;
    handle_window_event(*window_, close, tray);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the window main has been destroyed\n");
    EXPECT_TRUE(prevented);
  }
}

TEST_F(MainWindow, AFailedStepOfShowIsToldOnceAndEndsIt) {
  destroy();
  testing::internal::CaptureStderr();
  show_main_window(WebviewWindow{*window_, "main"});
  // One line: the steps after the failed first one are not tried.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the window main has been destroyed\n");
}

// Each listed kind leaves the window visible in both tray modes.
TEST_F(MainWindow, OtherWindowEventsChangeNothing) {
  for (auto kind : {shell::WindowEvent::Kind::focus_changed, shell::WindowEvent::Kind::resized,
                    shell::WindowEvent::Kind::moved, shell::WindowEvent::Kind::destroyed}) {
    SCOPED_TRACE(static_cast<int>(kind));
    for (auto tray : {TrayHost::shows_icon, TrayHost::none}) {
      handle_window_event(*window_, shell::WindowEvent{kind}, tray);
      EXPECT_TRUE(window_->is_visible());
    }
  }
}

}  // namespace
}  // namespace lib
