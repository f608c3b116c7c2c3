// Checks a package against a minisign signature the way the updater does:
// the file mapped, the signature and key parsed, the signature verified.
// Compared with `minisign -V` on the same files by updater_bench.py.
//
//     verify_package PUBLIC_KEY_FILE SIGNATURE_FILE PACKAGE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/services/updater/minisign.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int fail(const std::string& why) {
  std::fprintf(stderr, "verify_package: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: verify_package PUBLIC_KEY SIGNATURE PACKAGE");
  auto key = shell::minisign::parse_public_key(read_text(argv[1]));
  if (!key) return fail(key.error());
  auto signature = shell::minisign::parse_signature(read_text(argv[2]));
  if (!signature) return fail(signature.error());

  const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) return fail("cannot read package");
  const auto size = static_cast<std::size_t>(status.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return fail("cannot map package");
  const auto refused =
      shell::minisign::verify(*key, *signature, {static_cast<const std::uint8_t*>(data), size});
  munmap(data, size);
  close(fd);
  if (refused) return fail(*refused);
  return 0;
}
