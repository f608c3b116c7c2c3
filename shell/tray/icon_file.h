// An image written as a PNG file into a private folder of its own, for tray
// facilities that take icons by name and folder rather than by pixels. The
// file and its folder go when the IconFile does. The folder is locked while
// it is in use, so that folders left by a run that ended without cleaning up
// (a kill, a crash) are told from those of programs still running.
#pragma once

#include <string>

#include "shell/core/expected.h"
#include "shell/core/file_descriptor.h"
#include "shell/tray/tray_icon.h"

namespace shell {

class IconFile {
 public:
  // Writes `image` as `<name>.png` into a new folder (mode 0700) whose name
  // starts with `folder_prefix`, under XDG_RUNTIME_DIR, or the user's cache
  // folder where that is not set. Folders of that prefix that no running
  // program holds are removed first.
  static Expected<IconFile> write(const TrayImage& image, const std::string& folder_prefix,
                                  const std::string& name);

  IconFile(IconFile&& other) noexcept;
  IconFile& operator=(IconFile&&) = delete;
  IconFile(const IconFile&) = delete;
  ~IconFile();

  const std::string& folder() const { return folder_; }
  // The file's name without ".png": the name by which an icon theme finds it.
  const std::string& icon_name() const { return icon_name_; }
  std::string path() const { return folder_ + "/" + icon_name_ + ".png"; }

 private:
  IconFile(std::string folder, FileDescriptor lock, std::string icon_name)
      : folder_(std::move(folder)), lock_(std::move(lock)), icon_name_(std::move(icon_name)) {}
  std::string folder_;
  FileDescriptor lock_;  // the folder itself, locked until the file goes
  std::string icon_name_;
};

}  // namespace shell
