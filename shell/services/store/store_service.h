// The store service: key-value stores held in JSON files in the application
// data directory. One store per file for the life of the process. A store's
// path is held to the file-system scope, so that the page cannot reach through
// the store what the file service refuses it (".persisted-scope" among them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/scope/fs/path_admission.h"
#include "shell/services/service.h"

namespace shell {

class StoreService : public Service {
 public:
  // `paths`, the file service's, bounds the store paths.
  explicit StoreService(std::shared_ptr<const scope::fs::PathAdmission> paths);
  ~StoreService() override;

  std::optional<std::string> initialize(const ServiceContext& context) override;
  // Writes every loaded store to its file once more.
  void shutdown() override;

  // The value under `key` of the store that the page loaded from `file` (named
  // as the page names it, e.g. "settings.json"), or nothing when no such store
  // is loaded or it holds no such key. Read under the store's own lock.
  std::optional<nlohmann::json> loaded_value(std::string_view file, std::string_view key) const;
  // Whether the page has loaded the store of `file` in this run.
  bool is_loaded(std::string_view file) const;

 private:
  struct Store;

  std::uint64_t load(const std::string& path, const std::string& file, bool auto_save);
  Store* find(std::uint64_t rid) const;
  Store* find_by_path(const std::string& path) const;
  std::optional<std::string> save(Store& store);
  void schedule_save(Store& store);
  void cancel_scheduled_save(Store& store);

  std::string data_dir_;
  std::shared_ptr<const scope::fs::PathAdmission> paths_;
  mutable std::mutex stores_mutex_;
  std::map<std::uint64_t, std::unique_ptr<Store>> stores_;  // by rid; never removed
  std::map<std::string, std::uint64_t, std::less<>> rids_by_path_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace shell
