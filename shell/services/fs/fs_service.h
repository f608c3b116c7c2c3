// The file service: file and folder operations and watching, bounded by the
// file-system scope.
#pragma once

#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/fs/watch/watch_commands.h"
#include "shell/services/service.h"

namespace shell {

class FsService : public Service {
 public:
  FsService();
  std::optional<std::string> initialize(const ServiceContext& context) override;

  // The run-time part of the file-system scope: picked files, dropped folders.
  scope::fs::FileSystemScope& runtime_scope() { return *scope_; }

 private:
  std::unique_ptr<scope::fs::FileSystemScope> scope_;
  fs::WatchCommands watches_;  // ends before the scope its watches check against
};

}  // namespace shell
