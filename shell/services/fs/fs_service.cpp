/*
 * Builds the service named "fs", registering its file commands and then its watch commands, and
 * maps a base-directory option to a folder.
 */
#include "shell/services/fs/fs_service.h"

namespace shell {

FsService::FsService(std::shared_ptr<const scope::fs::PathAdmission> paths)
    : Service("fs"), paths_(std::move(paths)) {
  add_file_commands();
  add_watch_commands();
}

std::string FsService::base_path(const PathOptions& options) const {
  return options.base_dir
             ? base_directory_path(*options.base_dir, paths_->application_data_directory())
             : std::string();
}

}  // namespace shell
