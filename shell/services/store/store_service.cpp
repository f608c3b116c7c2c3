/*
 * Serves load, get, set and save commands over in-memory stores, each addressed by a numeric rid.
 * Load resolves the page's path under the data directory and checks it against the file service's
 * admission. It returns the existing rid when that path is already loaded. Set changes memory and,
 * with auto-save, schedules one delayed GLib save; save writes at once. stores_mutex_ guards the
 * two maps and each store's mutex guards its values. Stores are never removed, so a Store keeps
 * its address for the life of the service.
 */
#include "shell/services/store/store_service.h"

#include <glib.h>

#include <cstdio>

#include "shell/core/replace_file.h"
#include "shell/services/granted_paths.h"
#include "shell/services/store/store_file.h"

namespace shell {
namespace {

using nlohmann::json;

// Sets made in a quick row reach the file in one write.
constexpr unsigned kAutoSaveDelayMs = 100;

struct LoadOptions {
  std::optional<bool> auto_save;
};

std::string store_not_found(std::uint64_t rid) {
  return "store not found: " + std::to_string(rid);
}

}  // namespace

namespace ipc {
// Decodes the load command's options object, reading its "autoSave" field into LoadOptions.
template <>
struct Decode<LoadOptions> {
  static LoadOptions from(const json& value) {
    return LoadOptions{field<std::optional<bool>>(value, "autoSave")};
  }
};
}  // namespace ipc

// One loaded store, owned through stores_. Its stable address is what find returns and what the
// GLib timer receives.
struct StoreService::Store {
  std::string path;  // as the page names it, below the data directory
  std::string file;  // where it is read and written: a link at `path` is followed
  bool auto_save = false;
  // Mutable so that const lookups such as loaded_value can still lock it.
  mutable std::mutex mutex;
  json values = json::object();
  std::optional<std::string> unreadable;  // set aside at the first save
  unsigned pending_save = 0;              // GLib source of a scheduled automatic save
  StoreService* service = nullptr;
};

StoreService::StoreService(std::shared_ptr<const scope::fs::PathAdmission> paths)
    : Service("store"), paths_(std::move(paths)) {
  add_command("load", params<ipc::Path, std::optional<LoadOptions>>("path", "options"),
              [this](Invocation& call, ipc::Path path,
                     std::optional<LoadOptions> options) -> Expected<json> {
                // Absolute paths and ".." parts are refused here, before any admission check.
                auto resolved = store::resolve_store_path(data_dir_, path.value);
                if (!resolved) return Unexpected{resolved.error()};
                // Checked before the file is read: a refused store is never opened.
                auto file = paths_->admitted_followed_path(granted_paths(call), *resolved);
                if (!file) {
                  return Unexpected{"the store cannot open " + path.value + ": " + file.error()};
                }
                // Saving automatically unless the page turns it off.
                const bool auto_save = !options || options->auto_save.value_or(true);
                return json(load(*resolved, *file, auto_save));
              });
  add_command("get", params<std::uint64_t, std::string>("rid", "key"),
              [this](Invocation&, std::uint64_t rid, std::string key) -> Expected<json> {
                Store* store = find(rid);
                if (!store) return Unexpected{store_not_found(rid)};
                std::lock_guard lock(store->mutex);
                const auto it = store->values.find(key);
                // The answer is [value, found], so a missing key, [null, false], is told apart
                // from a stored null, [null, true].
                if (it == store->values.end()) return json::array({nullptr, false});
                return json::array({*it, true});
              });
  add_command(
      "set", params<std::uint64_t, std::string, json>("rid", "key", "value"),
      [this](Invocation&, std::uint64_t rid, std::string key, json value) -> Expected<json> {
        Store* store = find(rid);
        if (!store) return Unexpected{store_not_found(rid)};
        {
          std::lock_guard lock(store->mutex);
          // operator[] adds the key or overwrites its value.
          store->values[key] = std::move(value);
        }
        // Only scheduled here: the write happens when the timer fires, so several sets within
        // kAutoSaveDelayMs share one write.
        if (store->auto_save) schedule_save(*store);
        return json(nullptr);
      });
  add_command("save", params<std::uint64_t>("rid"),
              [this](Invocation&, std::uint64_t rid) -> Expected<json> {
                Store* store = find(rid);
                if (!store) return Unexpected{store_not_found(rid)};
                // Any pending automatic save is dropped, since this call writes the same values
                // now.
                cancel_scheduled_save(*store);
                if (auto error = save(*store)) return Unexpected{*error};
                return json(nullptr);
              });
}

StoreService::~StoreService() {
  // Removes pending timers whose callbacks would otherwise use Store objects freed along with
  // stores_.
  for (auto& [rid, store] : stores_) cancel_scheduled_save(*store);
}

std::optional<std::string> StoreService::initialize(const ServiceContext& context) {
  data_dir_ = context.data_dir;
  return std::nullopt;
}

void StoreService::shutdown() {
  std::lock_guard lock(stores_mutex_);
  for (auto& [rid, store] : stores_) {
    cancel_scheduled_save(*store);
    // Each store is written synchronously, so changes still waiting on a timer are not lost.
    // Errors only go to stderr, because shutdown returns nothing.
    if (auto error = save(*store)) std::fprintf(stderr, "%s\n", error->c_str());
  }
}

std::uint64_t StoreService::load(const std::string& path, const std::string& file, bool auto_save) {
  std::lock_guard lock(stores_mutex_);
  // Later loads get the store as it is in memory, whatever their options.
  if (const auto it = rids_by_path_.find(path); it != rids_by_path_.end()) return it->second;
  auto content = store::read_store_file(file);
  auto store = std::make_unique<Store>();
  store->path = path;
  store->file = file;
  store->auto_save = auto_save;
  store->values = std::move(content.values);
  store->unreadable = std::move(content.unreadable);
  store->service = this;
  // Rids start at 1 and only grow; since stores are never removed, a rid is never reused.
  const std::uint64_t rid = next_rid_++;
  rids_by_path_.emplace(path, rid);
  stores_.emplace(rid, std::move(store));
  return rid;
}

StoreService::Store* StoreService::find(std::uint64_t rid) const {
  std::lock_guard lock(stores_mutex_);
  const auto it = stores_.find(rid);
  return it == stores_.end() ? nullptr : it->second.get();
}

StoreService::Store* StoreService::find_by_path(const std::string& path) const {
  std::lock_guard lock(stores_mutex_);
  const auto it = rids_by_path_.find(path);
  // at() finds the rid here because load inserts every rid into both maps under the same lock.
  return it == rids_by_path_.end() ? nullptr : stores_.at(it->second).get();
}

std::optional<nlohmann::json> StoreService::loaded_value(std::string_view file,
                                                         std::string_view key) const {
  // Resolved the same way load resolves it, so "./settings.json" finds the same store as
  // "settings.json". No admission check is made.
  const auto path = store::resolve_store_path(data_dir_, file);
  if (!path) return std::nullopt;
  const Store* store = find_by_path(*path);
  if (!store) return std::nullopt;
  // The store pointer is still valid after find_by_path releases stores_mutex_, because stores are
  // never removed.
  std::lock_guard lock(store->mutex);
  const auto it = store->values.find(key);
  if (it == store->values.end()) return std::nullopt;
  return *it;
}

bool StoreService::is_loaded(std::string_view file) const {
  const auto path = store::resolve_store_path(data_dir_, file);
  return path && find_by_path(*path) != nullptr;
}

std::optional<std::string> StoreService::save(Store& store) {
  std::lock_guard lock(store.mutex);
  if (store.unreadable) {
    // What the file held before it is replaced, for the operator to recover.
    const std::string aside = store.file + ".invalid";
    if (auto error = replace_file(aside, *store.unreadable)) {
      return "failed to save store " + store.path + ": " + *error;
    }
    store.unreadable.reset();
  }
  if (auto error = store::write_store_file(store.file, store.values)) {
    return "failed to save store " + store.path + ": " + *error;
  }
  return std::nullopt;
}

void StoreService::schedule_save(Store& store) {
  // An already pending timer covers this change too, since it saves the values as they are when it
  // fires.
  if (store.pending_save != 0) return;
  store.pending_save = g_timeout_add(
      kAutoSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* store = static_cast<Store*>(data);
        // Cleared first because returning G_SOURCE_REMOVE destroys the source, so
        // cancel_scheduled_save must not remove this id again.
        store->pending_save = 0;
        if (auto error = store->service->save(*store)) std::fprintf(stderr, "%s\n", error->c_str());
        return G_SOURCE_REMOVE;
      },
      &store);
}

void StoreService::cancel_scheduled_save(Store& store) {
  if (store.pending_save == 0) return;
  g_source_remove(store.pending_save);
  store.pending_save = 0;
}

}  // namespace shell
