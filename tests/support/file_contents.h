#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace quenby::testing {

// The whole file as bytes in a string; empty when it cannot be read.
inline std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quenby::testing
