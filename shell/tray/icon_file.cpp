#include "shell/tray/icon_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/core/handle.h"

namespace shell {
namespace {

constexpr std::size_t kRandomPartLength = 6;  // the XXXXXX of g_mkdtemp
constexpr int kAttempts = 3;

FileDescriptor open_folder(int parent, const char* name) {
  return FileDescriptor(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The lock goes with the descriptor, and with the process however it ends.
bool lock(const FileDescriptor& folder) {
  return flock(folder.get(), LOCK_EX | LOCK_NB) == 0;
}

std::vector<std::string> entry_names(int folder) {
  std::vector<std::string> names;
  auto listing = Owned<DIR, closedir>::adopt(fdopendir(dup(folder)));
  if (!listing) return names;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

bool is_folder_name_of(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 1 + kRandomPartLength && name.starts_with(prefix + "-");
}

// Folders of `prefix` that no running program holds were left by a run that
// ended without removing its icon (a kill, a crash, a closed session). Only
// this user's go, each with its files; a folder holding anything else stays.
void remove_stale_folders(const std::string& parent_path, const std::string& prefix) {
  const FileDescriptor parent(open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return;
  for (const auto& name : entry_names(parent.get())) {
    if (!is_folder_name_of(name, prefix)) continue;
    const FileDescriptor folder = open_folder(parent.get(), name.c_str());
    struct stat info {};
    if (!folder.valid() || !lock(folder) || fstat(folder.get(), &info) != 0 ||
        info.st_uid != geteuid()) {
      continue;
    }
    for (const auto& file : entry_names(folder.get())) unlinkat(folder.get(), file.c_str(), 0);
    unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new folder, locked. Another start may take a folder that is not locked
// yet for a stale one and remove it; the folder is then made again. Where the
// file system takes no locks, the folder is used unlocked.
Expected<std::pair<std::string, FileDescriptor>> make_locked_folder(const std::string& parent,
                                                                    const std::string& prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    OwnedString folder =
        OwnedString::adopt(g_build_filename(parent.c_str(), (prefix + "-XXXXXX").c_str(), nullptr));
    if (!g_mkdtemp_full(folder.get(), 0700)) {
      return Unexpected{"cannot make a folder for the icon in " + parent + ": " +
                        std::strerror(errno)};
    }
    FileDescriptor opened = open_folder(AT_FDCWD, folder.get());
    if (!opened.valid() || (!lock(opened) && errno == EWOULDBLOCK)) continue;
    struct stat held {
    }, named{};
    if (fstat(opened.get(), &held) == 0 && stat(folder.get(), &named) == 0 &&
        same_file(held, named)) {
      return std::pair{std::string(folder.get()), std::move(opened)};
    }
  }
  return Unexpected{"cannot keep a folder for the icon in " + parent +
                    ": another program removed it each time"};
}

}  // namespace

Expected<IconFile> IconFile::write(const TrayImage& image, const std::string& folder_prefix,
                                   const std::string& name) {
  if (!image.is_usable()) return Unexpected{"the image is not made of RGBA pixels"};
  const std::string parent = g_get_user_runtime_dir();
  remove_stale_folders(parent, folder_prefix);
  auto folder = make_locked_folder(parent, folder_prefix);
  if (!folder) return Unexpected{folder.error()};
  auto [folder_path, lock] = std::move(folder).value();
  IconFile file(std::move(folder_path), std::move(lock), name);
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
    : folder_(std::move(other.folder_)),
      lock_(std::move(other.lock_)),
      icon_name_(std::move(other.icon_name_)) {
  other.folder_.clear();
}

IconFile::~IconFile() {
  if (folder_.empty()) return;
  g_remove(path().c_str());
  g_rmdir(folder_.c_str());
}

}  // namespace shell
