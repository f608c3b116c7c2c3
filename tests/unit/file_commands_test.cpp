#include "src/commands/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temporary_directory.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

class FileCommands : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string bytes_of(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  quenby::testing::TemporaryDirectory temporary_;
  fs::path dir_{temporary_.path()};
};

std::string text_of(const CommandResult& r) {
  if (r && r->is_string()) return r->get<std::string>();
  ADD_FAILURE() << "not a text: " << (r ? r->dump() : r.error());
  return {};
}

// "null" for a write that succeeded, or the error text.
std::string written(const CommandResult& r) {
  return r ? r->dump() : r.error();
}

std::string failure_of(const CommandResult& r) {
  if (!r) return r.error();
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

// A unix socket bound at `path`, as a running program leaves one.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~BoundSocket() { ::close(fd_); }

 private:
  int fd_;
};

// Neither command waits on a pipe's other end nor reads a device without end.
TEST_F(FileCommands, SpecialFilesAreRefusedBeforeAByteIsRead) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "fifo", dir_ / "show.cogs");
  const BoundSocket socket(path("socket"));
  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {
      {path("fifo"), "a named pipe"},      {path("show.cogs"), "a named pipe"},
      {path("socket"), "a socket"},        {"/dev/zero", "a character device"},
      {"/dev/null", "a character device"},
  };
  ::testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(read_file(c.path)),
              "Failed to read file: not a regular file (" + c.kind + ")")
        << c.path;
    EXPECT_EQ(failure_of(write_file(c.path, "x")),
              "Failed to write file: not a regular file (" + c.kind + ")")
        << c.path;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

TEST_F(FileCommands, WriteReplacesTheWholeFile) {
  put("show.cogs", std::string(1000, 'o'));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(written(write_file(path("show.cogs"), "new")), "null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Wrote file to " + path("show.cogs") + "\n");
  EXPECT_EQ(bytes_of("show.cogs"), "new");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(written(write_file(path("show.cogs"), "")), "null");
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

TEST_F(FileCommands, WriteOverwritesInPlace) {
  put("show.cogs", std::string(5000, 'o'));
  struct stat before {};
  ASSERT_EQ(::stat(path("show.cogs").c_str(), &before), 0);
  fs::create_hard_link(dir_ / "show.cogs", dir_ / "linked.cogs");
  ::testing::internal::CaptureStdout();
  for (const std::string& content : {std::string(9000, 'n'), std::string("short"), std::string()}) {
    EXPECT_EQ(written(write_file(path("show.cogs"), content)), "null");
    EXPECT_EQ(bytes_of("linked.cogs"), content);
  }
  ::testing::internal::GetCapturedStdout();
  struct stat after {};
  ASSERT_EQ(::stat(path("show.cogs").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A small file system of its own, mounted for the test and filled up: tmpfs,
// which reserves room (fallocate), and ext2, which cannot (EOPNOTSUPP).
class FullDisk : public FileCommands, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    FileCommands::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    mount_ = dir_ / "disk";
    fs::create_directories(mount_);
    const std::string kind = GetParam();
    std::string command;
    if (kind == "tmpfs") {
      command = "mount -t tmpfs -o size=800k tmpfs '" + mount_.string() + "'";
    } else {
      const auto image = (dir_ / "disk.img").string();
      command = "truncate -s 2M '" + image + "' && mkfs.ext2 -q -F '" + image +
                "' && mount -o loop '" + image + "' '" + mount_.string() + "'";
    }
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount " << kind;
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) std::system(("umount '" + mount_.string() + "'").c_str());
    FileCommands::TearDown();
  }

  std::string on_disk(const std::string& name) const { return (mount_ / name).string(); }
  void fill_up() const {
    const int fd = ::open(on_disk("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, '\0');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  std::string read_back(const std::string& name) const {
    std::ifstream in(mount_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path mount_;
  bool mounted_ = false;
};

TEST_P(FullDisk, AWriteThatDoesNotFitLeavesTheOldFileWhole) {
  std::string old_show;
  for (int line = 0; line < 3000; ++line) old_show += std::string(99, 'o') + "\n";
  std::ofstream(mount_ / "show.cogs", std::ios::binary) << old_show;
  fill_up();

  struct Case {
    std::string name;
    std::string content;
    std::string error;  // empty: written
  };
  const std::string no_space = "Failed to write file: No space left on device (os error 28)";
  const Case cases[] = {
      {"show.cogs", std::string(600'000, 'n'), no_space},
      {"show.cogs", old_show + std::string(8192, 'm'), no_space},
      {"new.cogs", std::string(600'000, 'n'), no_space},
      // A shorter text needs no room beyond the old one's.
      {"show.cogs", "the short show\n", ""},
  };
  for (const auto& c : cases) {
    const bool existed = fs::exists(mount_ / c.name);
    const std::string before = read_back(c.name);
    ::testing::internal::CaptureStdout();
    const CommandResult result = write_file(on_disk(c.name), c.content);
    ::testing::internal::GetCapturedStdout();
    if (c.error.empty()) {
      EXPECT_EQ(written(result), "null") << c.name;
      EXPECT_EQ(read_back(c.name), c.content);
    } else {
      EXPECT_EQ(failure_of(result), c.error) << c.name;
      EXPECT_EQ(fs::exists(mount_ / c.name), existed) << c.name;
      if (existed) {
        EXPECT_TRUE(read_back(c.name) == before) << c.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FullDisk, ::testing::Values("tmpfs", "ext2"),
                         [](const auto& info) { return info.param; });

TEST_F(FileCommands, WriteThenReadRoundTrips) {
  const std::string content = "{\n  \"cues\": [\"\xE2\x80\x94\", \"\\u0000\"]\n}";
  ::testing::internal::CaptureStdout();
  write_file(path("round.cogs"), content);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text_of(read_file(path("round.cogs"))), content);
}

}  // namespace
}  // namespace commands
