#include "platform/sim/input_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <mutex>

#include "common/atomic_file.hpp"
#include "platform/displays.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/desk_lines.hpp"
#include "platform/sim/process_desk.hpp"

namespace pondrel::platform::sim {

namespace {

DeskInput& desk_input() { return process_desk().input; }

std::recursive_mutex& desk_mutex() { return desk_input().mutex; }

constexpr const char* kDeskLockFile = ".input.lock";
constexpr const char* kCursorFile = "cursor.json";

// This process's temporary name for the cursor file: one serves, since the
// desk lock lets one writer of the process at a time.
const std::string& own_cursor_tmp_name() {
  static const std::string name = "tmp-" + std::to_string(::getpid()) + "-cursor";
  return name;
}

// Under desk_mutex().
const DeskFiles& desk_files() {
  DeskFiles& f = desk_input().files;
  const char* env = std::getenv("PONDREL_SIM_DIR");
  // Only a desk named by the variable is remembered: the default one
  // follows the temporary folder, which may change.
  if (env != nullptr && env[0] != '\0' && !f.dir.empty() && f.env == env) return f;
  const auto dir = desk_dir();
  f.env = env != nullptr ? env : "";
  f.dir = dir.string();
  f.lock = (dir / kDeskLockFile).string();
  f.cursor = (dir / kCursorFile).string();
  f.cursor_tmp = (dir / own_cursor_tmp_name()).string();
  return f;
}

std::string desk_file(const DeskFiles& f, const std::string& name) {
  return (std::filesystem::path(f.dir) / name).string();
}

DeskWatch& desk_watch() { return desk_input().watch; }

bool is_input_file(std::string_view name) {
  return name == kDeskLockFile || name == kCursorFile || name == kPostedFile || name == kFeedFile;
}

// Notes one event; false when the watch is gone or lost events.
bool note_desk_event(DeskWatch& w, const inotify_event& ev) {
  if (ev.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return false;
  if (ev.len == 0) return true;
  const std::string_view name(ev.name);
  if (name == own_cursor_tmp_name()) {
    if (ev.mask & IN_MOVED_FROM) w.own_move_cookie = ev.cookie;
    return true;
  }
  if (name == kCursorFile && (ev.mask & IN_MOVED_TO) && ev.cookie != 0 && ev.cookie == w.own_move_cookie) return true;
  if (is_input_file(name)) ++w.epoch;
  return true;
}

// The epoch in which the caches of the desk at `dir` may be trusted now, 0
// when they may not.
std::uint64_t look_at_desk(const std::string& dir) {
  DeskWatch& w = desk_watch();
  if (w.fd >= 0 && w.dir != dir) {
    ::close(w.fd);
    w.fd = -1;
  }
  if (w.fd < 0) {
    // A new watch: whatever was cached before it is checked again.
    ++w.epoch;
    w.dir = dir;
    w.own_move_cookie = 0;
    w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd >= 0 && ::inotify_add_watch(w.fd, dir.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                             IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      ::close(w.fd);
      w.fd = -1;
    }
    return w.fd >= 0 ? w.epoch : 0;
  }
  alignas(inotify_event) char buf[8192];
  bool intact = true;
  for (;;) {
    ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      intact = note_desk_event(w, *ev) && intact;
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
    // A read that left room for one more event took all there were.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) break;
  }
  if (!intact) {
    ::close(w.fd);
    w.fd = -1;
    ++w.epoch;
    return 0;
  }
  return w.epoch;
}

// The epoch of the hold this thread is in, or of a look now outside one.
// Under desk_mutex(): a lock depth above 0 is then this thread's own.
std::uint64_t current_epoch(const std::string& dir) {
  const DeskInput& in = desk_input();
  return in.lock_depth > 0 ? in.hold_epoch : look_at_desk(dir);
}

int current_fd(KeptOpenFile& f, const std::string& path, int flags, std::uint64_t epoch) {
  if (f.fd >= 0 && f.path == path && epoch != 0 && f.epoch == epoch) return f.fd;
  struct stat st {};
  if (f.fd >= 0 && f.path == path && ::stat(path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino) {
    f.epoch = epoch;
    return f.fd;
  }
  if (f.fd >= 0) ::close(f.fd);
  f = KeptOpenFile{};
  if (!create_private_dirs(std::filesystem::path(path).parent_path())) return -1;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  f = KeptOpenFile{path, fd, st.st_dev, st.st_ino, epoch};
  return fd;
}

void flock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

// The lock file is taken as it was kept and checked once held: a change
// to the folder made before we held it has been reported by then. Should
// the file have been replaced, the lock is taken again on the one that
// stands there now.
DeskInputLock::DeskInputLock() {
  DeskInput& in = desk_input();
  in.mutex.lock();
  if (in.lock_depth++ > 0) return;
  const DeskFiles& files = desk_files();
  const std::string& dir = files.dir;
  const std::string& path = files.lock;
  KeptOpenFile& f = in.lock_file;
  fd_ = f.fd >= 0 && f.path == path ? f.fd : current_fd(f, path, O_RDWR, 0);
  in.hold_epoch = 0;
  for (int attempt = 0; fd_ >= 0; ++attempt) {
    flock_exclusive(fd_);
    in.hold_epoch = look_at_desk(dir);
    if (attempt == 3) break;  // a folder replaced this often: held on the last one seen
    int now = current_fd(f, path, O_RDWR, in.hold_epoch);
    if (now == fd_) break;
    fd_ = now;  // the old descriptor was closed, and its lock went with it
  }
  if (fd_ < 0) in.hold_epoch = 0;  // no lock file: nothing kept is trusted
}

DeskInputLock::~DeskInputLock() {
  DeskInput& in = desk_input();
  if (--in.lock_depth == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
  in.mutex.unlock();
}

namespace {

struct ModifierKey {
  std::uint16_t code;
  std::uint64_t mask;
};
// The keyboard's modifier keys and the flag each one sets.
constexpr ModifierKey kModifierKeys[] = {
    {56, 0x20000}, {60, 0x20000},    // shift
    {59, 0x40000}, {62, 0x40000},    // control
    {58, 0x80000}, {61, 0x80000},    // option
    {55, 0x100000}, {54, 0x100000},  // command
    {57, 0x10000},                   // caps lock
    {63, 0x800000},                  // fn
};

// The pointer where the desk's cursor file doesn't say: the middle of the
// main display.
void place_at_main_display(CursorState& s) {
  auto displays = active_displays();
  if (!displays.empty()) {
    s.x = displays[0].x + displays[0].width / 2;
    s.y = displays[0].y + displays[0].height / 2;
  }
}

CursorState parse_cursor_state(const std::optional<nlohmann::json>& j) {
  CursorState s;
  if (!j || !j->is_object() || !j->contains("x") || !j->contains("y")) place_at_main_display(s);
  if (!j || !j->is_object()) return s;
  try {
    s.x = j->value("x", s.x);
    s.y = j->value("y", s.y);
    if (auto it = j->find("hidden"); it != j->end() && it->is_object())
      for (auto& [k, v] : it->items()) s.hidden[static_cast<std::uint32_t>(std::stoul(k))] = v.get<bool>();
    if (auto it = j->find("held_modifiers"); it != j->end() && it->is_array())
      for (auto& c : *it) s.held_modifiers.insert(c.get<std::uint16_t>());
    s.caps_lock = j->value("caps_lock", false);
  } catch (const std::exception&) {
    // A hand-edited file with wrong types: what was read so far stands.
  }
  return s;
}

}  // namespace

void set_input_posting_free(bool on) { process_desk().posting_free.store(on); }
bool input_posting_free() { return process_desk().posting_free.load(std::memory_order_relaxed); }

nlohmann::json cursor_state_json(const CursorState& s) {
  nlohmann::json hidden = nlohmann::json::object();
  for (auto [id, h] : s.hidden) hidden[std::to_string(id)] = h;
  return {{"x", s.x}, {"y", s.y}, {"hidden", hidden},
          {"held_modifiers", s.held_modifiers}, {"caps_lock", s.caps_lock}};
}

namespace {

// Under desk_mutex().
std::optional<CursorCache>& cursor_cache() { return desk_input().cursor; }

bool same_cursor_state(const CursorState& a, const CursorState& b) {
  return a.x == b.x && a.y == b.y && a.hidden == b.hidden && a.held_modifiers == b.held_modifiers &&
         a.caps_lock == b.caps_lock;
}

// Replaces the cursor file whole, as every desk file is replaced. Leaner
// than the general atomic write, since it runs for every move: the folder
// exists (the lock file is in it), the temporary name is this process's
// own, and the mode is the one the file is made with.
Result<void> replace_cursor_file(const DeskFiles& files, const std::string& text) {
  const std::string& tmp = files.cursor_tmp;
  const std::string& path = files.cursor;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process that died mid-write and had our process id.
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return unexpected(errno_error(errno, "create " + tmp));
  std::size_t done = 0;
  int err = 0;
  while (done < text.size() && err == 0) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return unexpected(errno_error(err, "replace " + path));
  }
  return {};
}

}  // namespace

CursorState read_cursor_state() {
  std::lock_guard lock(desk_mutex());
  const DeskFiles& files = desk_files();
  const std::string& path = files.cursor;
  const std::uint64_t epoch = current_epoch(files.dir);
  auto& cache = cursor_cache();
  if (cache && epoch != 0 && cache->epoch == epoch && cache->path == path) return cache->state;
  cache.reset();
  auto j = read_desk_json(kCursorFile);
  CursorState s = parse_cursor_state(j);
  // Only a file that was there is remembered: the state of a desk without
  // one follows its displays.
  if (j) cache = CursorCache{path, epoch, s, false};
  return s;
}

Result<void> update_cursor_state(const std::function<void(CursorState&)>& change) {
  DeskInputLock lock;
  CursorState s = read_cursor_state();
  change(s);
  auto& cache = cursor_cache();
  // A warp to where the pointer is already (the park warp, every move)
  // leaves the file as it stands.
  if (cache && cache->written_here && same_cursor_state(cache->state, s)) return {};
  cache.reset();
  const DeskFiles& files = desk_files();
  if (auto r = replace_cursor_file(files, cursor_state_text(s)); !r) return r;
  cache = CursorCache{files.cursor, desk_input().hold_epoch, s, true};
  return {};
}

std::uint64_t modifier_mask_of_code(std::uint16_t code) {
  for (const auto& m : kModifierKeys)
    if (m.code == code) return m.mask;
  return 0;
}

std::uint64_t modifier_flags(const CursorState& s) {
  std::uint64_t flags = 0;
  for (auto code : s.held_modifiers)
    if (code != 57) flags |= modifier_mask_of_code(code);
  if (s.caps_lock) flags |= modifier_mask_of_code(57);
  return flags;
}

nlohmann::json event_to_json(const Event& e, const char* source) {
  nlohmann::json fields = nlohmann::json::object();
  for (auto [k, v] : e.fields) fields[std::to_string(k)] = v;
  nlohmann::json j = {{"type", e.type}, {"x", e.x}, {"y", e.y}, {"flags", e.flags}, {"fields", fields}, {"source", source}};
  if (e.timestamp != 0) j["timestamp"] = e.timestamp;
  return j;
}

std::optional<Event> event_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  try {
    Event e;
    e.type = j.at("type").get<std::uint32_t>();
    e.x = j.value("x", 0.0);
    e.y = j.value("y", 0.0);
    e.flags = j.value("flags", std::uint64_t{0});
    e.timestamp = j.value("timestamp", std::uint64_t{0});
    if (auto it = j.find("fields"); it != j.end() && it->is_object())
      for (auto& [k, v] : it->items()) e.fields[static_cast<std::uint32_t>(std::stoul(k))] = v.get<std::int64_t>();
    return e;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::uint64_t steady_now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

Result<void> feed_event(Event e, const char* source) {
  DeskInputLock lock;
  e.timestamp = steady_now_ns();
  return append_desk_text(kFeedFile, event_line(e, source));
}

Result<void> append_desk_line(const std::string& name, const nlohmann::json& line) {
  return append_desk_text(name, line.dump());
}

Result<void> append_desk_text(const std::string& name, std::string text) {
  DeskInputLock lock;
  DeskInput& in = desk_input();
  auto& file = in.appended[name];
  // The path is made only when the file is looked for again.
  const bool kept = file.fd >= 0 && in.hold_epoch != 0 && file.epoch == in.hold_epoch;
  const std::string path = kept ? file.path : desk_file(desk_files(), name);
  int fd = current_fd(file, path, O_WRONLY | O_APPEND, in.hold_epoch);
  if (fd < 0) return unexpected(errno_error(errno, "open " + path));
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      file = KeptOpenFile{};
      return unexpected(errno_error(err, "write " + path));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

DeskRect display_union() {
  auto displays = active_displays();
  if (displays.empty()) return {};
  DeskRect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& d : displays) {
    r.min_x = std::min(r.min_x, d.x);
    r.min_y = std::min(r.min_y, d.y);
    r.max_x = std::max(r.max_x, d.x + d.width);
    r.max_y = std::max(r.max_y, d.y + d.height);
  }
  return r;
}

}  // namespace pondrel::platform::sim
