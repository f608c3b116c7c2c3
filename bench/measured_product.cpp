// The product, started as the operator starts it, with one more service whose
// only part is the measuring script in the page. Nothing else differs: the ten
// services, the hooks, the context on its own thread and the page are the
// product's own.
#include <memory>

#include "bench/bench_page.h"
#include "src/lib/run.h"

namespace {

class PageMeasurementService : public shell::Service {
 public:
  explicit PageMeasurementService(std::string script)
      : Service("bench"), script_(std::move(script)) {}
  std::optional<std::string> init_script() const override { return script_; }

 private:
  std::string script_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto measurement = bench::parse_command_line(argc, argv);
  if (!measurement) {
    bench::print_usage(argv[0]);
    return 2;
  }
  lib::StartupOptions options;
  options.extra_services.push_back(
      std::make_unique<PageMeasurementService>(bench::page_script(*measurement)));
  lib::run_with(std::move(options));
}
