#include "shell/tray/icon_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "shell/core/handle.h"

namespace shell {

Expected<IconFile> IconFile::write(const TrayImage& image, const std::string& folder_prefix,
                                   const std::string& name) {
  if (!image.is_usable()) return Unexpected{"the image is not made of RGBA pixels"};
  OwnedString folder = OwnedString::adopt(
      g_build_filename(g_get_user_runtime_dir(), (folder_prefix + "-XXXXXX").c_str(), nullptr));
  if (!g_mkdtemp_full(folder.get(), 0700)) {
    return Unexpected{std::string("cannot make a folder for the icon in ") +
                      g_get_user_runtime_dir() + ": " + std::strerror(errno)};
  }
  IconFile file(folder.get(), name);
  // The pixbuf refers to the pixels in place; it is saved before they could go.
  auto pixbuf = RefPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                               image.height, image.width * 4, nullptr, nullptr));
  ErrorSlot error;
  if (!gdk_pixbuf_save(pixbuf.get(), file.path().c_str(), "png", error.out(), nullptr)) {
    return Unexpected{"cannot write the icon " + file.path() + ": " + error.message()};
  }
  return file;
}

IconFile::IconFile(IconFile&& other) noexcept
    : folder_(std::move(other.folder_)), icon_name_(std::move(other.icon_name_)) {
  other.folder_.clear();
}

IconFile::~IconFile() {
  if (folder_.empty()) return;
  g_remove(path().c_str());
  g_rmdir(folder_.c_str());
}

}  // namespace shell
