#include "commands/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace commands {
namespace {

namespace fs = std::filesystem;

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("file-commands-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string bytes_of(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

std::string text_of(const CommandResult& r) {
  if (const auto* t = std::get_if<Text>(&r)) return t->value;
  ADD_FAILURE() << "not a text: "
                << (std::holds_alternative<Failure>(r) ? std::get<Failure>(r).message : "nothing");
  return {};
}

std::string failure_of(const CommandResult& r) {
  if (const auto* f = std::get_if<Failure>(&r)) return f->message;
  ADD_FAILURE() << "not a failure";
  return {};
}

TEST_F(FileCommands, ReadGivesTheBytesUnchanged) {
  const std::string cases[] = {"", "{\"a\": 1}\n", "\xEF\xBB\xBFwith bom\r\nand CRLF\r\n",
                               "caf\xC3\xA9 \xF0\x9F\x8E\xAD", std::string(1 << 20, 'x')};
  for (const auto& content : cases) {
    put("show.cogs", content);
    EXPECT_EQ(text_of(read_file(path("show.cogs"))), content);
  }
}

TEST_F(FileCommands, ReadFailuresNameTheSystemError) {
  put("bad.cogs", "ok \xC3\x28 not utf-8");
  put("overlong.cogs", "\xC0\xAF");
  put("surrogate.cogs", "\xED\xA0\x80");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {path("missing.cogs"), "Failed to read file: No such file or directory (os error 2)"},
      {dir_.string(), "Failed to read file: Is a directory (os error 21)"},
      {path("bad.cogs"), "Failed to read file: stream did not contain valid UTF-8"},
      {path("overlong.cogs"), "Failed to read file: stream did not contain valid UTF-8"},
      {path("surrogate.cogs"), "Failed to read file: stream did not contain valid UTF-8"},
      {"", "Failed to read file: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(read_file(c.path)), c.message) << c.path;
}

TEST_F(FileCommands, WriteReplacesTheWholeFile) {
  put("show.cogs", std::string(1000, 'o'));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(std::holds_alternative<Nothing>(write_file(path("show.cogs"), "new")));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Wrote file to " + path("show.cogs") + "\n");
  EXPECT_EQ(bytes_of("show.cogs"), "new");

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(std::holds_alternative<Nothing>(write_file(path("show.cogs"), "")));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(fs::file_size(dir_ / "show.cogs"), 0u);
}

TEST_F(FileCommands, WriteCreatesWithTheUmaskAndFollowsLinks) {
  const auto old_mask = ::umask(022);
  ::testing::internal::CaptureStdout();
  write_file(path("new.cogs"), "caf\xC3\xA9");
  fs::create_symlink(dir_ / "new.cogs", dir_ / "link.cogs");
  write_file(path("link.cogs"), "through the link");
  ::testing::internal::GetCapturedStdout();
  ::umask(old_mask);

  EXPECT_EQ(fs::status(dir_ / "new.cogs").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.cogs"));
  EXPECT_EQ(bytes_of("new.cogs"), "through the link");
  EXPECT_EQ(text_of(read_file(path("link.cogs"))), "through the link");
}

TEST_F(FileCommands, WriteFailuresChangeNothingAndPrintNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(failure_of(write_file(path("no/such/folder/show.cogs"), "x")),
            "Failed to write file: No such file or directory (os error 2)");
  EXPECT_EQ(failure_of(write_file(dir_.string(), "x")),
            "Failed to write file: Is a directory (os error 21)");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(FileCommands, WriteThenReadRoundTrips) {
  const std::string content = "{\n  \"cues\": [\"\xE2\x80\x94\", \"\\u0000\"]\n}";
  ::testing::internal::CaptureStdout();
  write_file(path("round.cogs"), content);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text_of(read_file(path("round.cogs"))), content);
}

}  // namespace
}  // namespace commands
