// A new executable written beside the one it replaces, and put in its place
// in one step: until then the old file stays untouched and runnable, whatever
// fails (a full disk, a refused write, a kill).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shell/core/expected.h"
#include "shell/core/replace_file.h"

namespace shell::update {

// The bytes of a file mapped for reading; unmapped when it goes.
class MappedBytes {
 public:
  MappedBytes(const void* data, std::size_t size) : data_(data), size_(size) {}
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&&) = delete;
  ~MappedBytes();
  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(data_), size_};
  }

 private:
  const void* data_;
  std::size_t size_;
};

class StagedExecutable {
 public:
  // A new empty file in the target's folder. It has no name while it is
  // written, where the file system allows it, so a kill leaves nothing behind.
  static Expected<StagedExecutable> beside(std::string target);

  std::optional<std::string> append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const { return size_; }
  // What has been written, read back from the file.
  Expected<MappedBytes> contents() const;
  // Flushes the file to the disk, makes it executable (0755) and renames it
  // over the target.
  std::optional<std::string> install();

 private:
  StagedExecutable(std::string target, ReplacementFile file)
      : target_(std::move(target)), file_(std::move(file)) {}
  std::string error(const std::string& doing, std::error_code reason) const;

  std::string target_;
  ReplacementFile file_;  // discarded unless installed
  std::uint64_t size_ = 0;
};

}  // namespace shell::update
