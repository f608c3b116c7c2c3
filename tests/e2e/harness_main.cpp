// The end-to-end harness: the product, except that WebKitWebDriver may drive
// its web view. Never shipped.
#include "lib/run.h"

int main() {
  lib::StartupOptions options;
  options.allow_automation = true;
  lib::run_with(std::move(options));
}
