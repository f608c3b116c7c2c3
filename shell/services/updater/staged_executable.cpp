/*
 * Stages a download in a ReplacementFile beside the target, counts the bytes that append writes,
 * maps them back for reading, and finally sets the mode and puts the file in place. The count that
 * append keeps is the length that contents maps.
 */
#include "shell/services/updater/staged_executable.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

namespace shell::update {

// The source is left null, so only one of the two unmaps the region.
MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes::~MappedBytes() {
  if (data_) munmap(const_cast<void*>(data_), size_);
}

Expected<StagedExecutable> StagedExecutable::beside(std::string target) {
  if (target.empty()) return Unexpected{"the program's executable file is not known"};
  auto file = ReplacementFile::beside(target, 0700);
  if (!file) return Unexpected{"cannot write the update beside " + target + ": " + file.error()};
  return StagedExecutable(std::move(target), std::move(file).value());
}

std::string StagedExecutable::error(const std::string& doing, std::error_code reason) const {
  return "could not " + doing + " the update beside " + target_ + ": " + reason.message();
}

std::optional<std::string> StagedExecutable::append(std::span<const std::uint8_t> bytes) {
  if (auto reason = file_.append(bytes)) return error("write", reason);
  // Counted only after the write succeeded, so contents never maps past the file's end.
  size_ += bytes.size();
  return std::nullopt;
}

Expected<MappedBytes> StagedExecutable::contents() const {
  // mmap refuses a zero length, so an empty package is named here instead.
  if (size_ == 0) return Unexpected{"the update package is empty"};
  void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED, file_.fd(), 0);
  if (data == MAP_FAILED) return Unexpected{error("read back", {errno, std::system_category()})};
  return MappedBytes(data, size_);
}

std::optional<std::string> StagedExecutable::install() {
  if (auto reason = file_.set_mode(0755)) return error("make executable", reason);
  if (auto reason = file_.put_in_place()) return error("put in place", reason);
  return std::nullopt;
}

}  // namespace shell::update
