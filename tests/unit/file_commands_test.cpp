/*
 * Checks the file commands. read_file returns a file's bytes as text only when they are valid
 * UTF-8, and stops at shell::kMaxReadBytes. write_file puts a new file in place of the one the
 * path leads to, keeping its mode, owner and extended attributes. It overwrites in place when the
 * file has other hard links or its folder takes no new entry, and leaves the old file whole when
 * the disk is full. Both commands refuse non-regular files, and with a ScopeCheck they refuse a
 * path whose link now leads out of what was admitted. Every failure is a "Failed to read file:" or
 * "Failed to write file:" text, and only a successful write prints.
 */
#include "src/commands/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "shell/core/regular_file.h"
#include "tests/support/temporary_directory.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

class FileCommands : public ::testing::Test {
 protected:
  // Each test works inside its own temporary directory; these helpers name, write and read files
  // in it as raw bytes.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string bytes_of(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  quenby::testing::TemporaryDirectory temporary_;
  // Declared after temporary_, so the directory exists when dir_ is set from it.
  fs::path dir_{temporary_.path()};
};

std::string text_of(const CommandResult& r) {
  // A CommandResult is true when it holds a JSON value and false when it holds an error text;
  // anything but a string is a test failure here.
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
  // The cases include an empty file and a 1 MiB one. Bytes are compared exactly, so nothing is
  // stripped or translated.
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
  // Per the expected message, none of these three files holds valid UTF-8, so each read fails
  // instead of returning text.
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
    // Copies at most sizeof sun_path − 1 bytes, so the zero left by {} always ends the path.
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
  // A link to the pipe is refused as a pipe, so the kind is taken from the file the link leads to.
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
  // A refusal prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The pipe is still a pipe, so the failed write did not replace it.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

TEST_F(FileCommands, WriteReplacesTheWholeFile) {
  put("show.cogs", std::string(1000, 'o'));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(written(write_file(path("show.cogs"), "new")), "null");
  // A successful write prints exactly one line naming the path.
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
  // Writing through the link changed the file it leads to and left the link in place.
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
  // A write never creates missing folders.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(FileCommands, WriteOverwritesInPlace) {
  put("show.cogs", std::string(5000, 'o'));
  struct stat before {};
  ASSERT_EQ(::stat(path("show.cogs").c_str(), &before), 0);
  // Because of the second hard link, the write overwrites in place: the inode stays the same and
  // linked.cogs sees each text, whether longer, shorter or empty.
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
    // Without root, the test is skipped before anything is mounted.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    mount_ = dir_ / "disk";
    fs::create_directories(mount_);
    const std::string kind = GetParam();
    std::string command;
    if (kind == "tmpfs") {
      // A fixed 800k tmpfs.
      command = "mount -t tmpfs -o size=800k tmpfs '" + mount_.string() + "'";
    } else {
      const auto image = (dir_ / "disk.img").string();
      // A 2 MiB image, formatted ext2 and mounted through a loop device.
      command = "truncate -s 2M '" + image + "' && mkfs.ext2 -q -F '" + image +
                "' && mount -o loop '" + image + "' '" + mount_.string() + "'";
    }
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount " << kind;
    // Set only after a successful mount, so TearDown unmounts only what was mounted.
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
    // Then byte by byte: ext2's blocks of 1 KiB leave room that 4 KiB writes miss.
    for (const std::size_t size : {4096, 1}) {
      const std::string block(size, '\0');
      // Writes until write returns 0 or fails, which leaves the disk full.
      while (::write(fd, block.data(), block.size()) > 0) {
      }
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
  // 3000 lines of 100 bytes each make a 300,000-byte show, written before the disk fills.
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
      // Even a shorter text needs room: it goes into a new file beside the old.
      {"show.cogs", "the short show\n", no_space},
  };
  for (const auto& c : cases) {
    // Recorded before the write, so a failure must leave existence and bytes exactly as they were.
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

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat status_of(const fs::path& file) {
  // lstat, so a symbolic link reports itself, not its target.
  struct stat status {};
  EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
  return status;
}

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Files whose size the system gives as 0, and the bound past which a read fails.
TEST_F(FileCommands, ReadGoesToTheEndWhateverSizeTheSystemGives) {
  for (const std::string proc : {"/proc/version", "/proc/self/mountinfo"}) {
    ASSERT_EQ(fs::file_size(proc), 0u);
    const std::string text = text_of(read_file(proc));
    EXPECT_FALSE(text.empty()) << proc;
    if (proc == "/proc/version") {
      EXPECT_EQ(text, file_text(proc));
    }
  }
  EXPECT_TRUE(text_of(read_file("/proc/self/status")).starts_with("Name:"));

  put("largest.cogs", "");
  // Sized one byte past the read bound without writing any data; the read fails instead of
  // returning 256 MiB.
  fs::resize_file(dir_ / "largest.cogs", shell::kMaxReadBytes + 1);
  EXPECT_EQ(failure_of(read_file(path("largest.cogs"))),
            "Failed to read file: file larger than 256 MiB, the most that is read");
}

// A write puts a new file in the old one's place: the old text stays whole
// until the new one is, and the file keeps its mode; a link stays a link.
TEST_F(FileCommands, WriteReplacesTheFileItLeadsToAndLeavesNothingElse) {
  put("show.cogs", std::string(5000, 'o'));
  fs::permissions(dir_ / "show.cogs",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(dir_ / "elsewhere");
  put("elsewhere/target.cogs", "old target");
  fs::permissions(dir_ / "elsewhere/target.cogs", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir_ / "elsewhere/target.cogs", dir_ / "link.cogs");
  // The attribute is checked only if setting it succeeded, because not every file system takes
  // user attributes.
  const bool attributes = ::setxattr(path("show.cogs").c_str(), "user.cue", "7", 1, 0) == 0;
  const auto show_before = status_of(dir_ / "show.cogs");
  const auto target_before = status_of(dir_ / "elsewhere/target.cogs");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(written(write_file(path("show.cogs"), "new show")), "null");
  EXPECT_EQ(written(write_file(path("link.cogs"), "new target")), "null");
  EXPECT_EQ(written(write_file(path("new.cogs"), "made")), "null");
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(bytes_of("show.cogs"), "new show");
  // A new inode means the file was replaced, not overwritten. Even so, mode 0640 and the attribute
  // carry over.
  EXPECT_NE(status_of(dir_ / "show.cogs").st_ino, show_before.st_ino);
  EXPECT_EQ(status_of(dir_ / "show.cogs").st_mode & 07777, 0640u);
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(path("show.cogs").c_str(), "user.cue", value, sizeof value), 1);
    EXPECT_EQ(std::string(value), "7");
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.cogs"));
  EXPECT_EQ(bytes_of("elsewhere/target.cogs"), "new target");
  // The link's target was replaced and kept its own mode 0600, while the link stayed a link.
  EXPECT_NE(status_of(dir_ / "elsewhere/target.cogs").st_ino, target_before.st_ino);
  EXPECT_EQ(status_of(dir_ / "elsewhere/target.cogs").st_mode & 07777, 0600u);
  // Nothing else is left in either folder after the writes.
  EXPECT_EQ(entries_of(dir_),
            (std::set<std::string>{"elsewhere", "link.cogs", "new.cogs", "show.cogs"}));
  EXPECT_EQ(entries_of(dir_ / "elsewhere"), std::set<std::string>{"target.cogs"});
}

TEST_F(FileCommands, WriteKeepsTheOwnerOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  put("show.cogs", "old");
  // Giving the file to uid 4321 and gid 4322 needs root; the write must keep both.
  ASSERT_EQ(::chown(path("show.cogs").c_str(), 4321, 4322), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(written(write_file(path("show.cogs"), "new")), "null");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes_of("show.cogs"), "new");
  EXPECT_EQ(status_of(dir_ / "show.cogs").st_uid, 4321u);
  EXPECT_EQ(status_of(dir_ / "show.cogs").st_gid, 4322u);
}

// A folder that takes no new entry (immutable, as a read-only share would be):
// its file is overwritten in place, and no new file can be made in it.
TEST_F(FileCommands, AFolderThatTakesNoNewFileHasItsFileOverwrittenInPlace) {
  fs::create_directories(dir_ / "locked");
  put("locked/show.cogs", std::string(3000, 'o'));
  const auto before = status_of(dir_ / "locked/show.cogs");
  if (std::system(("chattr +i '" + path("locked") + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  }
  ::testing::internal::CaptureStdout();
  const auto over = write_file(path("locked/show.cogs"), "new show");
  const auto made = write_file(path("locked/new.cogs"), "made");
  ::testing::internal::GetCapturedStdout();
  // The immutable flag is lifted before the checks, so the temporary folder can be removed
  // afterwards.
  std::system(("chattr -i '" + path("locked") + "'").c_str());
  EXPECT_EQ(written(over), "null");
  EXPECT_EQ(bytes_of("locked/show.cogs"), "new show");
  EXPECT_EQ(status_of(dir_ / "locked/show.cogs").st_ino, before.st_ino);
  // No new file can be made in the folder, so creating one fails with EPERM and nothing is added.
  EXPECT_EQ(failure_of(made), "Failed to write file: Operation not permitted (os error 1)");
  EXPECT_EQ(entries_of(dir_ / "locked"), std::set<std::string>{"show.cogs"});
}

// A path that the scope admitted and that a link swapped in for it (or for a
// folder on its way) now leads out of the scope is neither read nor written.
TEST_F(FileCommands, APathThatASwappedLinkLeadsOutOfTheScopeIsNeitherReadNorWritten) {
  // Canonical, so the admitted names compare equal to the resolved paths the ScopeCheck receives.
  const fs::path top = fs::canonical(dir_);
  fs::create_directories(top / "private");
  fs::create_directories(top / "shows");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::set<std::string> admitted;
    std::string path;
    std::string leads_to;  // empty: used as it is
  };
  // Per these cases, both calls are refused only when something on the way was admitted and the
  // file now reached is not. A link admitted by its target still leads there and passes, and in
  // the last case nothing was admitted yet both calls go through.
  const Case cases[] = {
      {"the show file swapped",
       {{"shows/a.cogs", "private/a.key"}},
       {"shows/a.cogs"},
       "shows/a.cogs",
       "private/a.key"},
      {"a folder on the way swapped",
       {{"swapped", "private"}},
       {"swapped/b.key"},
       "swapped/b.key",
       "private/b.key"},
      {"the file a picked link led to swapped",
       {{"shows/c.cogs", "private/c.cogs"}, {"private/c.cogs", "private/c.key"}},
       {"private/c.cogs"},
       "shows/c.cogs",
       "private/c.key"},
      {"a link when it was picked",
       {{"shows/d.cogs", "private/d.cogs"}},
       {"private/d.cogs"},
       "shows/d.cogs",
       ""},
      {"never admitted", {{"shows/e.cogs", "private/e.key"}}, {}, "shows/e.cogs", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.leads_to.empty()) std::ofstream(top / c.leads_to) << "secret of " << c.name;
    for (const auto& [link, target] : c.links) {
      // symlink_status, so a target that is itself a link counts as present and is not
      // overwritten.
      if (!fs::exists(fs::symlink_status(top / target))) {
        std::ofstream(top / target) << "file of " << c.name;
      }
      // Removes any earlier link first, because create_symlink fails on an existing name.
      fs::remove(top / link);
      fs::create_symlink(top / target, top / link);
    }
    std::set<std::string> admitted;
    for (const auto& name : c.admitted) admitted.insert((top / name).string());
    const ScopeCheck admits = [&](const std::string& resolved) {
      return admitted.contains(resolved);
    };
    const std::string end = c.leads_to.empty() ? "" : (top / c.leads_to).string();
    // Text of the file the path leads to now, for comparison after both calls.
    const std::string before = file_text(fs::canonical(top / c.path));

    const auto read = read_file((top / c.path).string(), admits);
    ::testing::internal::CaptureStdout();
    const auto wrote = write_file((top / c.path).string(), "the server's answer", admits);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (end.empty()) {
      EXPECT_EQ(text_of(read), before);
      EXPECT_EQ(written(wrote), "null");
      EXPECT_EQ(file_text(top / c.path), "the server's answer");
    } else {
      const std::string why = "forbidden path: " + end + " (reached through a symbolic link)";
      EXPECT_EQ(failure_of(read), "Failed to read file: " + why);
      EXPECT_EQ(failure_of(wrote), "Failed to write file: " + why);
      EXPECT_EQ(printed, "");
      // A refused write leaves the file that the link leads to untouched.
      EXPECT_EQ(file_text(end), before);
      // scope_refusal gives the same reason without the command's prefix.
      EXPECT_EQ(scope_refusal((top / c.path).string(), admits), why);
    }
  }
}

TEST_F(FileCommands, WriteThenReadRoundTrips) {
  // The escaped sequence reaches the file as literal backslash text, and the read returns every
  // byte unchanged.
  const std::string content = "{\n  \"cues\": [\"\xE2\x80\x94\", \"\\u0000\"]\n}";
  ::testing::internal::CaptureStdout();
  write_file(path("round.cogs"), content);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text_of(read_file(path("round.cogs"))), content);
}

}  // namespace
}  // namespace commands
