#include "shell/services/fs/fs_service.h"

namespace shell {

FsService::FsService() : Service("fs") {
  add_command("watch",
              params<std::vector<ipc::Path>, fs::WatchOptions, nlohmann::json>("paths", "options",
                                                                               "onEvent"),
              [this](Invocation& call, std::vector<ipc::Path> paths, fs::WatchOptions options,
                     nlohmann::json on_event) {
                return watches_.watch(call, *scope_, paths, options, on_event);
              });
  add_command("unwatch", params<std::uint64_t>("rid"),
              [this](Invocation&, std::uint64_t rid) { return watches_.unwatch(rid); });
}

std::optional<std::string> FsService::initialize(const ServiceContext& context) {
  scope_ = std::make_unique<scope::fs::FileSystemScope>(context.data_dir);
  return std::nullopt;
}

}  // namespace shell
