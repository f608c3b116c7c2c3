// How WebKit paints the program's pages. Without a GPU, Mesa's software
// OpenGL stands in for one: painting through it costs more than WebKit's own
// painting on the CPU, and its rasterizer threads take the processor from the
// page and from the shell.
#pragma once

#include <string>

namespace shell {

// The variable through which WebKit's processes paint on the CPU.
inline constexpr const char kCpuPaintingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Has WebKit paint on the CPU when `device_folder` (normally /dev) holds no
// device through which a GPU renders (a DRM render node, dri/renderD*, or
// NVIDIA's control device, nvidiactl) and the variable is not set already (an
// operator's own setting wins). True when it set it. It changes the process's
// environment, so it must run before any thread starts: WebKit's processes
// inherit that environment when they are spawned.
bool paint_on_cpu_without_gpu(const std::string& device_folder = "/dev");

}  // namespace shell
