// The built grants, the file-system scope of a data directory and a file
// service on it: what the services bounded by that scope (the store) are
// handed when the program is put together.
#pragma once

#include <memory>
#include <string>

#include "shell/scope/fs/file_system_scope.h"
#include "shell/scope/fs/path_admission.h"
#include "shell/services/fs/fs_service.h"
#include "shell/services/service_context.h"
#include "src/lib/app_context.h"

namespace quenby::testing {

class ScopedServices {
  shell::AppContext app_;  // first: the context below points into it

 public:
  explicit ScopedServices(std::string data_dir)
      : app_(lib::create_app_context()),
        scope(std::make_shared<shell::scope::fs::FileSystemScope>(data_dir)),
        paths(std::make_shared<const shell::scope::fs::PathAdmission>(scope)),
        fs(paths) {
    context.data_dir = std::move(data_dir);
    context.authority = app_.authority.get();
    fs.initialize(context);
  }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  std::shared_ptr<shell::scope::fs::FileSystemScope> scope;
  std::shared_ptr<const shell::scope::fs::PathAdmission> paths;
  shell::ServiceContext context;
  shell::FsService fs;
};

}  // namespace quenby::testing
