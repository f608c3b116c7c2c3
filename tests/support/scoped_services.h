// The built grants and a file service on a data directory: what the services
// bounded by the file-system scope (the store) find when they start.
#pragma once

#include <string>
#include <string_view>

#include "shell/services/fs/fs_service.h"
#include "shell/services/service_context.h"
#include "src/lib/app_context.h"

namespace quenby::testing {

class ScopedServices {
  shell::AppContext app_;  // first: the context below points into it

 public:
  explicit ScopedServices(std::string data_dir) : app_(lib::create_app_context()) {
    context.data_dir = std::move(data_dir);
    context.authority = app_.authority.get();
    context.find_service = [this](std::string_view name) -> shell::Service* {
      if (name == "fs") return &fs;
      return extra_name_ == name ? extra_ : nullptr;
    };
    fs.initialize(context);
  }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  // Another service for find_service to give, under its own name.
  void add(shell::Service& service) {
    extra_name_ = service.name();
    extra_ = &service;
  }

  shell::ServiceContext context;
  shell::FsService fs;

 private:
  std::string extra_name_;
  shell::Service* extra_ = nullptr;
};

}  // namespace quenby::testing
