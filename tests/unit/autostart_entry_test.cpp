// The autostart entry: its exact text, Exec arguments that the desktop reads
// back as the same path, and which file the entry starts.
#include "shell/services/autostart/autostart_entry.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "shell/core/handle.h"

namespace shell::autostart {
namespace {

// With no extra arguments the Exec line ends in a space after the program path, and the text has
// no final newline.
TEST(AutostartEntry, HasTheEightLinesWithTheProgramAndABlank) {
  const auto text = entry_text("quenby-connector", "/opt/quenby/quenby_didorezur", {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=quenby-connector\n"
            "Comment=quenby-connectorstartup script\n"
            "Exec=/opt/quenby/quenby_didorezur \n"
            "StartupNotify=false\n"
            "Terminal=false");
}

// The program's argument vector as a desktop launches the entry: the string
// value unescaped by the key file, then split by the Exec quoting rules (as
// GLib's launcher does, with its shell-style parser).
std::vector<std::string> launched_argv(const std::string& text) {
  // The key file is freed by Owned when it leaves scope, on every return path.
  auto keys = Owned<GKeyFile, g_key_file_unref>::adopt(g_key_file_new());
  EXPECT_TRUE(
      g_key_file_load_from_data(keys.get(), text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
  auto exec = OwnedString::adopt(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                       G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  gchar** argv = nullptr;
  // An unreadable Exec or one that fails shell parsing gives an empty vector, which fails the
  // caller's comparison.
  if (!exec || !g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return {};
  std::vector<std::string> out;
  for (gchar** arg = argv; *arg; ++arg) {
    std::string value = *arg;
    // "%%" is the last escape a launcher undoes, when it expands field codes.
    for (auto at = value.find("%%"); at != std::string::npos; at = value.find("%%", at + 1)) {
      value.erase(at, 1);
    }
    out.push_back(value);
  }
  g_strfreev(argv);
  return out;
}

TEST(AutostartEntry, AnyProgramPathIsReadBackAsItself) {
  struct Case {
    const char* program;
    const char* exec;
  };
  // Plain paths go out as they are. Paths with spaces or shell characters are double-quoted, and
  // each backslash escape inside the quotes is doubled for the key file. Example: back\slash is
  // written as back\\\\slash, the key file reads back\\slash, and the quote parser gives
  // back\slash again.
  const Case cases[] = {
      {"/usr/bin/quenby", "/usr/bin/quenby"},
      {"/opt/My Apps/quenby", R"("/opt/My Apps/quenby")"},
      {"/tmp/say \"hi\"/q", R"("/tmp/say \\"hi\\"/q")"},
      {"/tmp/$HOME/`x`", R"("/tmp/\\$HOME/\\`x\\`")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
      {"/tmp/100%/q", "/tmp/100%%/q"},
      {"/tmp/it's/q", R"("/tmp/it's/q")"},
      {"/tmp/a;b&c|d", R"("/tmp/a;b&c|d")"},
      {"/tmp/tab\there", R"("/tmp/tab\there")"},
      {"/tmp/~/(x)*?#<>", R"("/tmp/~/(x)*?#<>")"},
      {"/tmp/Grüße/q", "/tmp/Grüße/q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const auto exec = exec_argument(c.program);
    ASSERT_TRUE(exec) << exec.error();
    EXPECT_EQ(*exec, c.exec);
    const auto text = entry_text("quenby-connector", c.program, {});
    ASSERT_TRUE(text);
    // Round-trip check: the launched argument vector is exactly the one original path.
    EXPECT_EQ(launched_argv(*text), std::vector<std::string>{c.program});
  }
}

TEST(AutostartEntry, APathThatIsNotUtf8CannotBeWritten) {
  // A path with a byte that is not UTF-8 is refused, and the error quotes the path.
  const auto exec = exec_argument("/tmp/\xff/quenby");
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error(),
            "an autostart entry cannot hold text that is not UTF-8: /tmp/\xEF\xBF\xBD/quenby");
}

// The APPIMAGE path is used only when it is absolute and APPDIR names this executable's folder (a
// trailing slash is allowed). Otherwise the target of /proc/self/exe is used, including when
// APPDIR is a subfolder or a sibling with a suffix.
TEST(AutostartEntry, TheAppImageIsStartedOnlyWhenTheProgramRunsFromItsMount) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string folder = std::filesystem::path(self).parent_path().string();
  struct Case {
    const char* appimage;
    std::optional<std::string> appdir;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, self},
      {"/home/op/Quenby.AppImage", std::nullopt, self},
      {"/home/op/Quenby.AppImage", folder, "/home/op/Quenby.AppImage"},
      {"/home/op/Quenby.AppImage", folder + "/", "/home/op/Quenby.AppImage"},
      {"/home/op/Quenby.AppImage", folder + "/squashfs-root", self},  // a mount elsewhere
      {"/home/op/Quenby.AppImage", folder + "-other", self},
      {"Quenby.AppImage", folder, self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appimage ? c.appimage : "(unset)");
    // Overwrites or removes both variables on each case so nothing carries over from the previous
    // one.
    c.appimage ? setenv("APPIMAGE", c.appimage, 1) : unsetenv("APPIMAGE");
    c.appdir ? setenv("APPDIR", c.appdir->c_str(), 1) : unsetenv("APPDIR");
    EXPECT_EQ(program_path(), c.expected);
  }
  // Clears both variables so later tests in the process do not see them.
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
}

}  // namespace
}  // namespace shell::autostart
