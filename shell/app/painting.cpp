/*
 * Decides whether WebKit should paint on the CPU. It looks in the device folder for a DRM render
 * node or nvidiactl, and sets the painting variable only when neither exists and the variable is
 * unset.
 */
#include "shell/app/painting.h"

#include <cstdlib>
#include <filesystem>

namespace shell {
namespace {

bool has_render_node(const std::filesystem::path& dri_folder) {
  // A missing or unreadable folder holds no render node; nothing here throws.
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing; the loop stops at
  // the first error.
  for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool has_gpu_device(const std::string& device_folder) {
  std::error_code error;
  return has_render_node(device_folder + "/dri") ||
         std::filesystem::exists(device_folder + "/nvidiactl", error);
}

}  // namespace

bool paint_on_cpu_without_gpu(const std::string& device_folder) {
  if (std::getenv(kCpuPaintingVariable) || has_gpu_device(device_folder)) return false;
  // Returns true only when setenv succeeded; with overwrite 0 it never replaces an existing value.
  return setenv(kCpuPaintingVariable, "1", /*overwrite=*/0) == 0;
}

}  // namespace shell
