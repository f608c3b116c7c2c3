#include "shell/app/painting.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace shell {
namespace {

bool has_render_node(const std::string& dri_folder) {
  DIR* folder = opendir(dri_folder.c_str());
  if (!folder) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    if (std::string_view(entry->d_name).starts_with("renderD")) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

}  // namespace

bool has_gpu_device(const std::string& device_folder) {
  return has_render_node(device_folder + "/dri") ||
         access((device_folder + "/nvidiactl").c_str(), F_OK) == 0;
}

bool paint_on_cpu_without_gpu(const std::string& device_folder) {
  if (std::getenv(kCpuPaintingVariable) || has_gpu_device(device_folder)) return false;
  return setenv(kCpuPaintingVariable, "1", /*overwrite=*/0) == 0;
}

}  // namespace shell
