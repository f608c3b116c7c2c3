// An image written as a PNG file into a private folder of its own, for tray
// facilities that take icons by name and folder rather than by pixels. The
// file and its folder go when the IconFile does.
#pragma once

#include <string>

#include "shell/core/expected.h"
#include "shell/tray/tray_icon.h"

namespace shell {

class IconFile {
 public:
  // Writes `image` as `<name>.png` into a new folder (mode 0700) whose name
  // starts with `folder_prefix`, under XDG_RUNTIME_DIR, or the user's cache
  // folder where that is not set.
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
  IconFile(std::string folder, std::string icon_name)
      : folder_(std::move(folder)), icon_name_(std::move(icon_name)) {}
  std::string folder_;
  std::string icon_name_;
};

}  // namespace shell
