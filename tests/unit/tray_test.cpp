// The tray's decisions (which menu id does what, which tray-icon event shows
// the window, the line for an unknown id) and the shell's tray facility parts
// that need no tray: menu items, the icon file, loading the indicator library.
#include "src/lib/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "shell/tray/icon_file.h"
#include "shell/tray/indicator_library.h"
#include "shell/tray/menu.h"

namespace lib {
namespace {

TEST(TrayMenu, UnknownIdsAreWrittenQuotedWithTheirSpecialCharactersEscaped) {
  struct Case {
    std::string id;
    std::string line;
  };
  const Case cases[] = {
      {"about", R"(menu item MenuId("about") not handled)"},
      {"", R"(menu item MenuId("") not handled)"},
      {R"(say "hi")", R"(menu item MenuId("say \"hi\"") not handled)"},
      {R"(C:\shows\)", R"(menu item MenuId("C:\\shows\\") not handled)"},
      {"a\nb\tc\r", R"(menu item MenuId("a\nb\tc\r") not handled)"},
      {std::string("nul\0end", 7), R"(menu item MenuId("nul\0end") not handled)"},
      {"\x1b[31m\x7f", R"(menu item MenuId("\u{1b}[31m\u{7f}") not handled)"},
      {"next\xc2\x85line", R"(menu item MenuId("next\u{85}line") not handled)"},
      // Printable text beyond ASCII, and the apostrophe, stay as they are.
      {"Théâtre's cue ✓", R"(menu item MenuId("Théâtre's cue ✓") not handled)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(menu_item_not_handled_line(c.id), c.line);
  }
}

// Matching is exact: case, surrounding spaces or an unknown id all give not_handled.
TEST(TrayMenu, ItemsAreToldApartByTheirExactId) {
  struct Case {
    std::string id;
    MenuAction action;
  };
  const Case cases[] = {
      {"show", MenuAction::show_main_window}, {"quit", MenuAction::quit},
      {"Show", MenuAction::not_handled},      {"QUIT", MenuAction::not_handled},
      {"show ", MenuAction::not_handled},     {" quit", MenuAction::not_handled},
      {"", MenuAction::not_handled},          {"about", MenuAction::not_handled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(menu_action(c.id), c.action);
  }
}

// Only a click of the left button in its down state shows the window; the other kinds are tried
// with that same button and state to show that the kind alone decides them.
TEST(TrayIcon, OnlyThePressOfTheLeftButtonShowsTheWindow) {
  using Event = shell::TrayIconEvent;
  using Kind = Event::Kind;
  using Button = Event::Button;
  using State = Event::ButtonState;
  struct Case {
    Event event;
    bool shows;
  };
  const Case cases[] = {
      {{Kind::click, Button::left, State::down}, true},
      {{Kind::click, Button::left, State::up}, false},
      {{Kind::click, Button::right, State::down}, false},
      {{Kind::click, Button::middle, State::down}, false},
      {{Kind::double_click, Button::left, State::down}, false},
      {{Kind::enter, Button::left, State::down}, false},
      {{Kind::move, Button::left, State::down}, false},
      {{Kind::leave, Button::left, State::down}, false},
  };
  for (const auto& c : cases) {
    // The enums are printed as integers so the trace names the failing case.
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.event.kind) << ", button "
                                    << static_cast<int>(c.event.button) << ", state "
                                    << static_cast<int>(c.event.state));
    EXPECT_EQ(shows_main_window(c.event), c.shows);
  }
}

TEST(TrayMenu, AnItemIsMadeUnlessItsAcceleratorNamesNoKey) {
  auto plain = shell::MenuItem::create("show", "Show", true, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->label, "Show");
  EXPECT_TRUE(plain->enabled);
  // A disabled item is still made, and an accelerator with a modifier and a key is accepted.
  EXPECT_TRUE(shell::MenuItem::create("quit", "Quit", false, "<Control>q"));

  // "<Control>" has a modifier but no key, so no item is made and the error quotes both the
  // accelerator and the item id.
  auto broken = shell::MenuItem::create("quit", "Quit", true, "<Control>");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), R"(the accelerator "<Control>" of the menu item "quit" names no key)");
}

// 2 x 2 pixels, every one different, some half transparent.
shell::TrayImage small_image() {
  // 16 bytes, 2 x 2 pixels of 4 RGBA bytes each, with alpha values 255, 128, 64 and 0.
  return {2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 10, 20, 30, 0}};
}

TEST(TrayIconFile, ThePngHoldsTheImageInAPrivateFolderThatGoesWithIt) {
  std::string folder;
  {
    // The third argument becomes the icon name; the file's folder is made directly under the
    // user's runtime directory.
    auto file = shell::IconFile::write(small_image(), "quenby-test-tray", "tray_1");
    ASSERT_TRUE(file) << file.error();
    folder = file->folder();
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), g_get_user_runtime_dir());
    EXPECT_EQ(file->icon_name(), "tray_1");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Only the owner may read, write or enter the folder holding the icon.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    GError* error = nullptr;
    GdkPixbuf* read = gdk_pixbuf_new_from_file(file->path().c_str(), &error);
    ASSERT_NE(read, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(read), 2);
    EXPECT_EQ(gdk_pixbuf_get_height(read), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
    const guchar* pixels = gdk_pixbuf_get_pixels(read);
    // A pixbuf row may be longer than width x 4 bytes, so each row is compared from its own start
    // at `stride`, 8 bytes for two pixels.
    const int stride = gdk_pixbuf_get_rowstride(read);
    const auto expected = small_image().rgba;
    for (int row = 0; row < 2; ++row) {
      EXPECT_EQ(
          std::vector<std::uint8_t>(pixels + row * stride, pixels + row * stride + 8),
          std::vector<std::uint8_t>(expected.begin() + row * 8, expected.begin() + row * 8 + 8))
          << "row " << row;
    }
    g_object_unref(read);
  }
  // Once the IconFile object is gone, its folder is gone with it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(TrayIconFile, PixelsThatDoNotFillTheImageAreRefused) {
  struct Case {
    const char* name;
    shell::TrayImage image;
  };
  // 15 bytes for a 2 x 2 image, a zero size, and a negative size with 16 bytes are all refused
  // with the same message.
  const Case cases[] = {
      {"one byte short", {2, 2, std::vector<std::uint8_t>(15)}},
      {"no pixels", {0, 0, {}}},
      {"negative size", {-2, -2, std::vector<std::uint8_t>(16)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = shell::IconFile::write(c.image, "quenby-test-tray", "tray_1");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "the image is not made of RGBA pixels");
  }
}

TEST(IndicatorLibrary, TheFirstLibraryWithEveryFunctionIsTaken) {
  // `system` tries the default names in order; this test needs the first of them installed on the
  // machine that runs it.
  auto installed = shell::IndicatorLibrary::system();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ((*installed)->name(), shell::IndicatorLibrary::kDefaultNames[0]);
  EXPECT_NE((*installed)->new_with_path, nullptr);

  // The first name cannot be loaded, so `open` moves on and takes the second.
  const char* fallback[] = {"libquenby-no-such-indicator.so.1", "libayatana-appindicator3.so.1"};
  auto second = shell::IndicatorLibrary::open(fallback);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->name(), "libayatana-appindicator3.so.1");
}

TEST(IndicatorLibrary, WithoutAUsableLibraryTheErrorSaysWhatWasTried) {
  // libz loads but is no indicator library: its lack of the functions is told.
  const char* names[] = {"libquenby-no-such-indicator.so.1", "libz.so.1"};
  // Each name tried is listed in the error, with the reason it was passed over.
  auto none = shell::IndicatorLibrary::open(names);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with(
      "the tray icon needs Ayatana AppIndicator 3 or libappindicator 3, and neither could be "
      "loaded ("))
      << none.error();
  EXPECT_NE(none.error().find("libquenby-no-such-indicator.so.1"), std::string::npos);
  EXPECT_NE(none.error().find("libz.so.1: "), std::string::npos) << none.error();
  // The missing function is named, which separates a library that loaded without it from one that
  // did not load at all.
  EXPECT_NE(none.error().find("app_indicator_new_with_path"), std::string::npos) << none.error();
}

}  // namespace
}  // namespace lib
