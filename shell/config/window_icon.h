// The icon the windows are given when they name none of their own.
#pragma once

#include <cstdint>
#include <span>

namespace shell {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, referred to in place
};

}  // namespace shell
