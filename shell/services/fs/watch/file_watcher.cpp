/*
 * Turns inotify events into JSON watch events for each registered watch and hands them to the
 * watch's `deliver`, either at once or gathered per path over the watch's delay. `State` owns one
 * inotify descriptor, created on the first watch. A GLib fd source reads that descriptor on a
 * private main context, which its own thread runs. `uses` maps each kernel watch to every (watch,
 * target, role) that shares it, so a kernel watch is removed only when its last use goes. Public
 * calls and the thread's callbacks all hold `mutex`, and a watch whose `deliver` returned false is
 * removed after each read buffer or flush.
 */
#include "shell/services/fs/watch/file_watcher.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace shell::fs {
namespace {

using nlohmann::json;

// Every kernel watch carries the same mask: two watches of one inode share
// one kernel watch, and neither may narrow what the other sees. Reads
// (IN_ACCESS) are left out: one per read call, where open and close say it once.
constexpr std::uint32_t kMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY |
                                IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_MOVE_SELF | IN_EXCL_UNLINK;

// Always sets "kind", and sets "mode" only when one is given: detail("close", "write") gives
// {"kind":"close","mode":"write"}.
json detail(const char* kind, const char* mode = nullptr) {
  json d = {{"kind", kind}};
  if (mode) d["mode"] = mode;
  return d;
}

// Nests the detail under the change's name, e.g. {"create":{"kind":"file"}}.
json change(const char* what, json detail) {
  return json{{what, std::move(detail)}};
}

// The page's type of one kernel event, or null for one that tells nothing.
json event_type(std::uint32_t mask, bool folder) {
  const char* entry = folder ? "folder" : "file";
  // The first bit that matches decides when a mask carries several, so create wins over any later
  // bit. `folder` comes from the caller, not from IN_ISDIR.
  if (mask & IN_CREATE) return change("create", detail(entry));
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return change("remove", detail(entry));
  if (mask & IN_MODIFY) return change("modify", detail("data", "content"));
  if (mask & IN_ATTRIB) return change("modify", detail("metadata", "any"));
  if (mask & IN_MOVED_FROM) return change("modify", detail("rename", "from"));
  if (mask & IN_MOVED_TO) return change("modify", detail("rename", "to"));
  if (mask & IN_MOVE_SELF) return change("modify", detail("rename", "any"));
  if (mask & IN_OPEN) return change("access", detail("open", "any"));
  if (mask & IN_CLOSE_WRITE) return change("access", detail("close", "write"));
  if (mask & IN_CLOSE_NOWRITE) return change("access", detail("close", "read"));
  // Masks such as a lone IN_IGNORED reach here. `emit` drops the null.
  return nullptr;
}

// An empty path gives an empty "paths" array, which the overflow rescan event uses.
WatchEvent make_event(json type, const std::string& path, json attrs = json::object()) {
  json paths = json::array();
  if (!path.empty()) paths.push_back(path);
  return {{"type", std::move(type)}, {"paths", std::move(paths)}, {"attrs", std::move(attrs)}};
}

std::string watch_error(const std::string& path, int error) {
  // ENOSPC from inotify_add_watch gets a message that names the sysctl limit. Any other errno gets
  // strerror's text.
  if (error == ENOSPC) {
    return "failed to watch " + path +
           ": the system's limit of watched files is reached (fs.inotify.max_user_watches)";
  }
  return "failed to watch " + path + ": " + std::strerror(error);
}

bool is_folder(const std::string& path) {
  struct stat status {};
  // stat follows symlinks, so a link to a folder counts as a folder. Any stat failure reads as not
  // a folder.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::pair<std::string, std::string> split_folder_and_name(const std::string& path) {
  // "/a/b" gives {"/a","b"}, "/b" gives {"/","b"}, and "b" with no slash gives {".","b"}.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What one kernel watch is to one watched path.
enum class Role {
  path_itself,     // a watched folder (or a file whose folder cannot be watched)
  folder_of_file,  // the folder of a watched file: its entries of the file's name
  subfolder,       // a folder below a recursively watched one
};

// One watch's claim on a kernel watch. `release_use` matches all four fields, so a release must
// rebuild exactly the values given at add time.
struct Use {
  FileWatcher::WatchId watch = 0;
  std::size_t target = 0;  // which of the watch's paths
  Role role = Role::path_itself;
  // The target path for path_itself, the file's folder for folder_of_file, and the subfolder's own
  // path for subfolder.
  std::string path;  // the folder the use's entries are in (for subfolders)
};

struct Target {
  std::string path;
  bool folder = false;
  std::string name;  // a file's name in its folder
  // -1 when the target holds no such kernel watch.
  int self_wd = -1;
  int folder_wd = -1;                     // a file's folder
  std::map<int, std::string> subfolders;  // kernel watch -> its path
};

struct Watch {
  WatchSpec spec;
  std::vector<Target> targets;
  // With a delay: each changed path's latest event, in the order first changed.
  std::vector<std::pair<std::string, WatchEvent>> pending;
  // Exists only while events wait to be flushed. `flush` clears it, so the next event starts a new
  // timer.
  GSource* flush = nullptr;  // our own reference
  // Set when `deliver` returns false. `end_unread_watches` does the removal later, because callers
  // still hold references into `watches`.
  bool ended = false;        // its reader is gone
};

}  // namespace

struct FileWatcher::State {
  std::mutex mutex;
  int fd = -1;
  // The context and loop exist from construction, but no fd or thread does until `start`.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GSource* reader = nullptr;
  std::thread thread;
  // inotify returns the same descriptor for an inode that is already watched on this fd, so one
  // kernel watch can carry several uses.
  std::map<int, std::vector<Use>> uses;  // by kernel watch
  std::map<WatchId, Watch> watches;
  // Ids start at 1 and only ever grow, so an id is never reused.
  WatchId next_id = 1;

  ~State();

  // On the watcher's thread; each takes `mutex`.
  void read_events();
  void flush(WatchId id);

  // The rest runs with `mutex` held.
  std::optional<std::string> start();
  Expected<WatchId> add(WatchSpec spec);
  void remove(WatchId id);

  Expected<int> add_use(const std::string& path, Use use);
  void release_use(int wd, const Use& use);
  std::optional<std::string> watch_target(WatchId id, std::size_t target);
  void watch_subtree(WatchId id, std::size_t target, const std::string& folder, bool is_new);
  void forget_subtree(WatchId id, std::size_t target, const std::string& folder);
  void forget_kernel_watch(int wd);

  void handle(const inotify_event& event);
  void dispatch(WatchId id, const Use& use, std::uint32_t mask, const std::string& name);
  void on_entry(WatchId id, std::size_t target, const std::string& folder, const std::string& name,
                std::uint32_t mask);
  void on_folder_of_file(WatchId id, const Use& use, const std::string& name, std::uint32_t mask);
  void emit(WatchId id, const std::string& path, json type, json attrs = json::object());
  void end_unread_watches();
};

FileWatcher::State::~State() {
  if (thread.joinable()) {
    // The quit is invoked on the context, so it runs on the watcher thread. After the join, no
    // callback can run while the watches below are removed.
    g_main_context_invoke(
        context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop);
    thread.join();
  }
  {
    std::lock_guard guard(mutex);
    while (!watches.empty()) remove(watches.begin()->first);
  }
  if (reader) {
    g_source_destroy(reader);
    g_source_unref(reader);
  }
  if (fd >= 0) ::close(fd);
  g_main_loop_unref(loop);
  g_main_context_unref(context);
}

std::optional<std::string> FileWatcher::State::start() {
  // Repeat calls do nothing once the descriptor exists.
  if (fd >= 0) return std::nullopt;
  // IN_NONBLOCK lets `read_events` drain until EAGAIN instead of blocking the loop.
  fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return std::string("cannot watch files: ") + std::strerror(error) + " (os error " +
           std::to_string(error) + ")";
  }
  // The callback returns G_SOURCE_CONTINUE, so the source stays attached until the destructor
  // destroys it.
  reader = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(reader, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
                          static_cast<State*>(self)->read_events();
                          return G_SOURCE_CONTINUE;
                        }),
                        this, nullptr);
  g_source_attach(reader, context);
  // Runs the loop with the context as the thread default until the destructor quits it.
  thread = std::thread([this] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  return std::nullopt;
}

Expected<int> FileWatcher::State::add_use(const std::string& path, Use use) {
  const int wd = inotify_add_watch(fd, path.c_str(), kMask);
  // A failed add records no use.
  if (wd < 0) return Unexpected{watch_error(path, errno)};
  uses[wd].push_back(std::move(use));
  return wd;
}

// Removes only the first matching use. The kernel watch is removed only when its list becomes
// empty. The IN_IGNORED that follows then finds no entry in `handle`.
void FileWatcher::State::release_use(int wd, const Use& use) {
  auto it = uses.find(wd);
  if (it == uses.end()) return;
  auto& list = it->second;
  const auto same = std::find_if(list.begin(), list.end(), [&](const Use& u) {
    return u.watch == use.watch && u.target == use.target && u.role == use.role &&
           u.path == use.path;
  });
  if (same != list.end()) list.erase(same);
  if (list.empty()) {
    inotify_rm_watch(fd, wd);
    uses.erase(it);
  }
}

// Watches every admitted folder below `folder` (and, when it is new, the
// folder itself, reporting what was already made in it before its watch was).
void FileWatcher::State::watch_subtree(WatchId id, std::size_t target, const std::string& folder,
                                       bool is_new) {
  Watch& w = watches.at(id);
  const auto watch_folder = [&](const std::string& path) {
    // A folder that cannot be watched is skipped without an error.
    if (auto wd = add_use(path, {id, target, Role::subfolder, path})) {
      w.targets[target].subfolders[*wd] = path;
    }
  };
  if (is_new) watch_folder(folder);
  namespace stdfs = std::filesystem;
  std::error_code error;
  stdfs::recursive_directory_iterator entries(
      folder, stdfs::directory_options::skip_permission_denied, error);
  // Stops at the first error, including a folder that could not be opened in the constructor.
  for (; !error && entries != stdfs::recursive_directory_iterator(); entries.increment(error)) {
    const std::string path = entries->path().string();
    // symlink_status does not follow links, so a link to a folder is reported as a file and is not
    // descended into.
    const bool subfolder = entries->symlink_status().type() == stdfs::file_type::directory;
    if (!w.spec.admits(path)) {
      // A folder that is not admitted is neither reported nor walked.
      if (subfolder) entries.disable_recursion_pending();
      continue;
    }
    // Entries made in a new folder before its watch existed produced no event, so each admitted
    // one is reported here as created.
    if (is_new) emit(id, path, event_type(IN_CREATE, subfolder));
    if (subfolder) watch_folder(path);
  }
}

void FileWatcher::State::forget_subtree(WatchId id, std::size_t target, const std::string& folder) {
  auto& subfolders = watches.at(id).targets[target].subfolders;
  for (auto it = subfolders.begin(); it != subfolders.end();) {
    const std::string& path = it->second;
    // The trailing "/" keeps "/a/bc" from counting as below "/a/b".
    if (path == folder || path.starts_with(folder + "/")) {
      release_use(it->first, {id, target, Role::subfolder, path});
      it = subfolders.erase(it);
    } else {
      ++it;
    }
  }
}

// The kernel has dropped the watch (its inode is gone, or we removed it).
void FileWatcher::State::forget_kernel_watch(int wd) {
  auto it = uses.find(wd);
  if (it == uses.end()) return;
  for (const Use& use : it->second) {
    auto w = watches.find(use.watch);
    if (w == watches.end()) continue;
    Target& t = w->second.targets[use.target];
    if (t.self_wd == wd) t.self_wd = -1;
    if (t.folder_wd == wd) t.folder_wd = -1;
    t.subfolders.erase(wd);
  }
  uses.erase(it);
}

// A file is watched through its folder, for the entries of its name: so a
// file that is replaced (renamed over, or removed and made again) stays
// watched, with no gap between the new file's arrival and its first change.
std::optional<std::string> FileWatcher::State::watch_target(WatchId id, std::size_t target) {
  Watch& w = watches.at(id);
  Target& t = w.targets[target];
  t.folder = is_folder(t.path);
  if (!t.folder) {
    auto [folder, name] = split_folder_and_name(t.path);
    t.name = name;
    // A file that does not exist, or whose folder cannot be watched, falls through. add_use on the
    // path itself then either watches it or returns the error for a missing path.
    if (::access(t.path.c_str(), F_OK) == 0) {
      if (auto wd = add_use(folder, {id, target, Role::folder_of_file, folder})) {
        t.folder_wd = *wd;
        return std::nullopt;
      }
    }
    // A folder that cannot be watched: the file itself, in place.
  }
  auto wd = add_use(t.path, {id, target, Role::path_itself, t.path});
  if (!wd) return wd.error();
  t.self_wd = *wd;
  // An existing tree is only watched here. is_new=false reports none of its entries.
  if (t.folder && w.spec.recursive) watch_subtree(id, target, t.path, /*is_new=*/false);
  return std::nullopt;
}

Expected<FileWatcher::WatchId> FileWatcher::State::add(WatchSpec spec) {
  // The first watch starts the descriptor and thread.
  if (auto error = start()) return Unexpected{*error};
  const WatchId id = next_id++;
  Watch& w = watches[id];
  w.spec = std::move(spec);
  for (const auto& path : w.spec.paths)
    w.targets.push_back(Target{.path = path, .name = {}, .subfolders = {}});
  for (std::size_t i = 0; i < w.targets.size(); ++i) {
    // One failed target removes the whole watch, releasing the kernel watches already added, so
    // either all paths are watched or none.
    if (auto error = watch_target(id, i)) {
      remove(id);
      return Unexpected{*error};
    }
  }
  return id;
}

void FileWatcher::State::remove(WatchId id) {
  auto it = watches.find(id);
  if (it == watches.end()) return;
  Watch& w = it->second;
  for (std::size_t i = 0; i < w.targets.size(); ++i) {
    Target& t = w.targets[i];
    if (t.self_wd >= 0) release_use(t.self_wd, {id, i, Role::path_itself, t.path});
    if (t.folder_wd >= 0) {
      release_use(t.folder_wd, {id, i, Role::folder_of_file, split_folder_and_name(t.path).first});
    }
    for (const auto& [wd, path] : t.subfolders) release_use(wd, {id, i, Role::subfolder, path});
  }
  // Destroying the timer drops any pending events without delivering them.
  if (w.flush) {
    g_source_destroy(w.flush);
    g_source_unref(w.flush);
  }
  watches.erase(it);
}

void FileWatcher::State::read_events() {
  // inotify records are read whole. Each one is a header plus `len` bytes of NUL-padded name,
  // which is how `p` steps.
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Returns on EAGAIN once drained, or on any other failure. EINTR retries.
    if (n <= 0) return;  // EAGAIN: all read
    // The lock is taken per buffer, after the read, so the blocking-free read itself needs no
    // lock.
    std::lock_guard guard(mutex);
    for (const char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      handle(*event);
      p += sizeof(inotify_event) + event->len;
    }
    end_unread_watches();
  }
}

void FileWatcher::State::handle(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // The kernel's queue ran over: changes went unreported.
    for (auto& [id, w] : watches) emit(id, "", "other", {{"flag", "rescan"}});
    return;
  }
  const auto found = uses.find(event.wd);
  if (found == uses.end()) return;
  const std::string name = event.len ? std::string(event.name) : std::string();
  // dispatch can add or release uses of this same descriptor, which would invalidate iteration
  // over the live vector.
  const std::vector<Use> current = found->second;  // handling may change the uses
  for (const Use& use : current) {
    auto w = watches.find(use.watch);
    // Skips watches removed or ended earlier in this same buffer.
    if (w != watches.end() && !w->second.ended) dispatch(use.watch, use, event.mask, name);
  }
  // IN_IGNORED is the kernel's last record for a descriptor, so what is left of it is dropped
  // after dispatch.
  if (event.mask & IN_IGNORED) forget_kernel_watch(event.wd);
}

void FileWatcher::State::dispatch(WatchId id, const Use& use, std::uint32_t mask,
                                  const std::string& name) {
  Target& t = watches.at(id).targets[use.target];
  switch (use.role) {
    case Role::path_itself:
      // A name means an entry inside the watched folder. No name means the event concerns the
      // watched path itself.
      if (!name.empty()) return on_entry(id, use.target, t.path, name, mask);
      emit(id, t.path, event_type(mask, t.folder));
      // Moved away, the inode no longer is the watched path.
      if (mask & IN_MOVE_SELF) {
        // The kernel watch follows the moved inode, so it and the subfolder watches beneath it are
        // released. The target gets no further events.
        release_use(t.self_wd, use);
        t.self_wd = -1;
        forget_subtree(id, use.target, t.path);
      }
      return;
    case Role::subfolder:
      // A subfolder's own removal comes from the folder it is in.
      if (!name.empty()) on_entry(id, use.target, use.path, name, mask);
      return;
    case Role::folder_of_file:
      return on_folder_of_file(id, use, name, mask);
  }
}

void FileWatcher::State::on_entry(WatchId id, std::size_t target, const std::string& folder,
                                  const std::string& name, std::uint32_t mask) {
  // Joins at the root without doubling the slash: folder "/" with name "x" gives "/x".
  const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
  Watch& w = watches.at(id);
  // admits filters direct entries as well, recursive or not.
  if (!w.spec.admits(path)) return;
  const bool subfolder = mask & IN_ISDIR;
  emit(id, path, event_type(mask, subfolder));
  if (!w.spec.recursive || !subfolder) return;
  // For a recursive watch of /w, mkdir /w/a gives a create-folder event for /w/a. watch_subtree
  // then watches /w/a and reports anything already made in it.
  if (mask & (IN_CREATE | IN_MOVED_TO)) watch_subtree(id, target, path, /*is_new=*/true);
  if (mask & (IN_DELETE | IN_MOVED_FROM)) forget_subtree(id, target, path);
}

void FileWatcher::State::on_folder_of_file(WatchId id, const Use& use, const std::string& name,
                                           std::uint32_t mask) {
  Target& t = watches.at(id).targets[use.target];
  if (!name.empty()) {
    // Only entries named exactly as the file count. With /d/f.txt watched, an editor's rename onto
    // f.txt arrives as IN_MOVED_TO "f.txt" and becomes modify rename "to" for /d/f.txt.
    if (name == t.name) emit(id, t.path, event_type(mask, mask & IN_ISDIR));
    return;
  }
  // The folder itself went, and the file's path with it.
  if (mask & IN_MOVE_SELF) emit(id, t.path, event_type(IN_MOVED_FROM, false));
  // After this, the target holds no kernel watch and hears nothing more.
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    release_use(t.folder_wd, use);
    t.folder_wd = -1;
  }
}

void FileWatcher::State::emit(WatchId id, const std::string& path, json type, json attrs) {
  if (type.is_null()) return;
  Watch& w = watches.at(id);
  if (w.ended) return;
  auto event = make_event(std::move(type), path, std::move(attrs));
  if (!w.spec.delay) {
    // Without a delay, each event goes straight to the reader. A false return ends the watch.
    if (!w.spec.deliver(std::move(event))) w.ended = true;
    return;
  }
  auto same = std::find_if(w.pending.begin(), w.pending.end(),
                           [&](const auto& entry) { return entry.first == path; });
  // Keeps the path's first position but its latest event. For example, modify /a, create /b,
  // remove /a leaves [/a: remove, /b: create].
  if (same != w.pending.end()) {
    same->second = std::move(event);
  } else {
    w.pending.emplace_back(path, std::move(event));
  }
  // The timer starts at the first pending event and is not reset by later ones, so events wait at
  // most one delay.
  if (w.flush) return;
  struct Flush {
    State* state;
    WatchId id;
  };
  // The callback data is heap-allocated and freed by the destroy notify passed with it.
  w.flush = g_timeout_source_new(static_cast<guint>(w.spec.delay->count()));
  g_source_set_callback(
      w.flush,
      [](gpointer data) -> gboolean {
        const auto* f = static_cast<Flush*>(data);
        f->state->flush(f->id);
        return G_SOURCE_REMOVE;
      },
      new Flush{this, id}, [](gpointer data) { delete static_cast<Flush*>(data); });
  g_source_attach(w.flush, context);
}

void FileWatcher::State::flush(WatchId id) {
  std::lock_guard guard(mutex);
  auto it = watches.find(id);
  if (it == watches.end()) return;
  Watch& w = it->second;
  // Drops the reference this code holds. The callback's G_SOURCE_REMOVE lets the context drop its
  // own.
  g_source_unref(std::exchange(w.flush, nullptr));
  // Delivered in first-changed order. Once `deliver` returns false, the remaining events are
  // dropped.
  for (auto& [path, event] : std::exchange(w.pending, {})) {
    if (!w.ended && !w.spec.deliver(std::move(event))) w.ended = true;
  }
  end_unread_watches();
}

void FileWatcher::State::end_unread_watches() {
  // Ids are collected first because `remove` erases from `watches`.
  std::vector<WatchId> ended;
  for (const auto& [id, w] : watches) {
    if (w.ended) ended.push_back(id);
  }
  for (WatchId id : ended) remove(id);
}

FileWatcher::FileWatcher() : state_(std::make_unique<State>()) {}
FileWatcher::~FileWatcher() = default;

Expected<FileWatcher::WatchId> FileWatcher::watch(WatchSpec spec) {
  // Holding the mutex through `add` keeps the watcher thread from handling events of a half-built
  // watch.
  std::lock_guard guard(state_->mutex);
  return state_->add(std::move(spec));
}

bool FileWatcher::unwatch(WatchId id) {
  // Delivery also runs under this mutex, and `remove` drops the pending events and timer, so
  // nothing of the watch is delivered once this returns.
  std::lock_guard guard(state_->mutex);
  if (!state_->watches.contains(id)) return false;
  state_->remove(id);
  return true;
}

std::size_t FileWatcher::active_watches() const {
  std::lock_guard guard(state_->mutex);
  return state_->watches.size();
}

}  // namespace shell::fs
