// Replacing a file so that a crash, a kill or a full disk never leaves it half
// written: readers see the old content or the new, nothing in between.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "shell/core/expected.h"
#include "shell/core/file_descriptor.h"

namespace shell {

// A new file in the folder of the file it is to replace, put in its place in
// one step (a rename) or discarded. While it is written it has no name, so
// that a kill leaves nothing behind. It is named ".<target's name>.new" only
// for the moment between naming it and the rename, and a crash in that moment
// leaves that one name, which the next replacement of the same file takes over.
// File systems that make no unnamed files (no O_TMPFILE: NFS, some FUSE file
// systems) get the file under that name while it is written.
// Two replacements of one file must not run at the same time.
class ReplacementFile {
 public:
  // An empty file with `mode`, less the umask, as any new file gets. Gives the
  // system's reason when none can be made there.
  static Expected<ReplacementFile> beside(std::string target, mode_t mode);
  // The same for the entry `name` of the open folder `folder`, which no link swapped in for a
  // folder on the way can redirect.
  static std::variant<ReplacementFile, std::error_code> in_folder(FileDescriptor folder,
                                                                  std::string name, mode_t mode);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  int fd() const { return fd_.get(); }
  std::error_code append(std::span<const std::uint8_t> bytes);
  std::error_code append(std::string_view text);
  std::error_code set_mode(mode_t mode);
  std::error_code set_owner(uid_t owner, gid_t group);
  // Flushes the file to the disk, puts it in the target's place (linked there
  // when no file has the name, else renamed over it) and flushes the folder,
  // so that the new name itself is on the disk.
  std::error_code put_in_place();

 private:
  ReplacementFile(FileDescriptor folder, std::string name, FileDescriptor fd, bool named)
      : folder_(std::move(folder)), name_(std::move(name)), fd_(std::move(fd)), named_(named) {}
  std::error_code give_name(const std::string& name);

  FileDescriptor folder_;
  std::string name_;  // the target's name in its folder
  FileDescriptor fd_;
  bool named_ =
      false;  // the pending name is ours, and goes with the file unless it is put in place
};

// Writes `content` to a new file beside `path` and puts it in place of
// `path`. An existing file's permissions are kept; a new file gets the usual
// 0666 less the umask. The folder must exist. Gives the reason when the file
// could not be replaced; `path` is then untouched.
std::optional<std::string> replace_file(const std::string& path, std::string_view content);

}  // namespace shell
