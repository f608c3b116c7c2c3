#include "shell/services/fs/fs_service.h"

namespace shell {

FsService::FsService(std::shared_ptr<const fs::PathAdmission> paths)
    : Service("fs"), paths_(std::move(paths)) {
  add_file_commands();
  add_watch_commands();
}

}  // namespace shell
