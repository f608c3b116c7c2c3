# Turns icons/32x32.rgba (32 x 32 RGBA pixels, rows from the top) into a constant array.
set(icon_file ${PROJECT_SOURCE_DIR}/icons/32x32.rgba)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_file})
file(SIZE ${icon_file} icon_size)
if(NOT icon_size EQUAL 4096)
  message(FATAL_ERROR "icons/32x32.rgba must hold 4096 bytes, not ${icon_size}")
endif()
file(READ ${icon_file} icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " icon_bytes "${icon_bytes}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/default_icon.h CONTENT
"// Generated from icons/32x32.rgba. Do not edit.
#pragma once

#include <cstdint>
#include <span>

namespace generated {

inline constexpr std::uint8_t kDefaultIconPixels[4096] = {
    ${icon_bytes}
};
inline constexpr std::span<const std::uint8_t> kDefaultIconRgba{kDefaultIconPixels};

}  // namespace generated
" @ONLY)
