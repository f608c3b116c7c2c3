// Whether WebKit is told to paint on the CPU, for the devices a machine may have.
#include "shell/app/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace {

using quenby::testing::TemporaryDirectory;

// nullopt when the variable is unset, so tests can tell unset from any value it holds.
std::optional<std::string> painting_variable() {
  const char* value = std::getenv(shell::kCpuPaintingVariable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Leaves the variable as the test found it.
class PaintingVariableGuard {
 public:
  // The value is saved on construction and restored, or the variable unset, on destruction, so one
  // case's setting cannot leak into the next.
  PaintingVariableGuard() : saved_(painting_variable()) {}
  ~PaintingVariableGuard() {
    if (saved_) {
      setenv(shell::kCpuPaintingVariable, saved_->c_str(), 1);
    } else {
      unsetenv(shell::kCpuPaintingVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

// True, with the variable set to "1", only when the device folder holds neither a DRM render node
// nor nvidiactl and the variable was unset; a card node alone is no GPU, and a preset value is
// left as it was.
TEST(Painting, CpuPaintingOnlyWithoutAGpuDeviceAndWithoutTheOperatorsOwnSetting) {
  struct Case {
    const char* what;
    std::vector<std::string> devices;  // files made below the device folder
    std::optional<std::string> preset;
    bool sets;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"no devices at all", {}, std::nullopt, true, "1"},
      {"a display card without a render node", {"dri/card0"}, std::nullopt, true, "1"},
      {"a DRM render node", {"dri/card0", "dri/renderD128"}, std::nullopt, false, std::nullopt},
      {"NVIDIA's control device", {"nvidiactl"}, std::nullopt, false, std::nullopt},
      {"the operator's own setting", {}, "0", false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PaintingVariableGuard guard;
    // A temporary folder stands for the device folder and is passed by its path.
    const TemporaryDirectory dev;
    for (const auto& device : c.devices) dev.write(device);
    if (c.preset) {
      setenv(shell::kCpuPaintingVariable, c.preset->c_str(), 1);
    } else {
      unsetenv(shell::kCpuPaintingVariable);
    }
    EXPECT_EQ(shell::paint_on_cpu_without_gpu(dev.path()), c.sets);
    EXPECT_EQ(painting_variable(), c.after);
  }
}

}  // namespace
