#include "platform/sim/input_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

#include "common/atomic_file.hpp"
#include "platform/displays.hpp"
#include "platform/sim/desk.hpp"

namespace pondrel::platform::sim {

namespace {

// A desk file kept open between uses (the lock file, the appended logs):
// using it costs one stat (is the path still this file?) instead of an open
// and a close. It is opened again when the desk moved, or when the file was
// removed or replaced, so a line never goes to a file nobody reads any more.
// Guarded by desk_mutex().
struct KeptOpenFile {
  std::filesystem::path path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::recursive_mutex& desk_mutex() {
  static std::recursive_mutex m;
  return m;
}

thread_local int t_lock_depth = 0;

int current_fd(KeptOpenFile& f, const std::filesystem::path& path, int flags) {
  struct stat st {};
  if (f.fd >= 0 && f.path == path && ::stat(path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino)
    return f.fd;
  if (f.fd >= 0) ::close(f.fd);
  f = KeptOpenFile{};
  if (!create_private_dirs(path.parent_path())) return -1;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  f = KeptOpenFile{path, fd, st.st_dev, st.st_ino};
  return fd;
}

int current_lock_fd() {
  static KeptOpenFile f;
  return current_fd(f, desk_dir() / ".input.lock", O_RDWR);
}

}  // namespace

DeskInputLock::DeskInputLock() {
  desk_mutex().lock();
  if (t_lock_depth++ > 0) return;
  fd_ = current_lock_fd();
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

DeskInputLock::~DeskInputLock() {
  if (--t_lock_depth == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
  desk_mutex().unlock();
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

namespace {
std::atomic<bool> g_posting_free{false};
}  // namespace

void set_input_posting_free(bool on) { g_posting_free.store(on); }
bool input_posting_free() { return g_posting_free.load(std::memory_order_relaxed); }

nlohmann::json cursor_state_json(const CursorState& s) {
  nlohmann::json hidden = nlohmann::json::object();
  for (auto [id, h] : s.hidden) hidden[std::to_string(id)] = h;
  return {{"x", s.x}, {"y", s.y}, {"hidden", hidden},
          {"held_modifiers", s.held_modifiers}, {"caps_lock", s.caps_lock}};
}

namespace {

// The cursor state as this process last read or wrote it, with the identity
// of the file it came from. The file is replaced whole by every writer, so a
// path that still shows that file means the state is current, and a warp or
// a post costs a stat rather than a read and a parse. Guarded by
// desk_mutex().
struct CursorCache {
  std::filesystem::path path;
  struct stat seen {};
  CursorState state;
  bool written_here = false;  // the file holds exactly `state`, as we wrote it
};

std::optional<CursorCache>& cursor_cache() {
  static std::optional<CursorCache> c;
  return c;
}

bool same_cursor_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool same_cursor_state(const CursorState& a, const CursorState& b) {
  return a.x == b.x && a.y == b.y && a.hidden == b.hidden && a.held_modifiers == b.held_modifiers &&
         a.caps_lock == b.caps_lock;
}

// Reads the file and notes which file was read: the identity comes from
// the open file itself, so a replacement between the look and the read is
// seen at the next call.
CursorState read_cursor_file(const std::filesystem::path& path) {
  auto& cache = cursor_cache();
  cache.reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return parse_cursor_state(std::nullopt);
  struct stat st {};
  std::string text;
  bool whole = ::fstat(fd, &st) == 0;
  char buf[4096];
  while (whole) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!whole) return parse_cursor_state(std::nullopt);
  auto j = nlohmann::json::parse(text, nullptr, false);
  CursorState s = parse_cursor_state(j.is_discarded() ? std::nullopt : std::optional(std::move(j)));
  // A fixed size and stamp: a file still being written in place reads
  // again next time.
  if (static_cast<std::size_t>(st.st_size) == text.size()) cache = CursorCache{path, st, s, false};
  return s;
}

// Replaces the cursor file whole, as every desk file is replaced, and tells
// which file now stands there: under the desk lock nobody else replaces it
// meanwhile. Leaner than the general atomic write, since it runs for every
// move: the folder exists (the lock file is in it), one temporary name per
// process serves (the desk lock lets one writer of the process at a time),
// and the mode is the one the file is made with.
Result<struct stat> replace_cursor_file(const std::filesystem::path& path, const std::string& text) {
  static const std::string tmp_name = "tmp-" + std::to_string(::getpid()) + "-cursor";
  auto tmp = path.parent_path() / tmp_name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process that died mid-write and had our process id.
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return unexpected(errno_error(errno, "create " + tmp.string()));
  std::size_t done = 0;
  int err = 0;
  while (done < text.size() && err == 0) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return unexpected(errno_error(err, "replace " + path.string()));
  }
  return st;
}

}  // namespace

CursorState read_cursor_state() {
  std::lock_guard lock(desk_mutex());
  auto path = desk_dir() / "cursor.json";
  struct stat st {};
  auto& cache = cursor_cache();
  if (cache && ::stat(path.c_str(), &st) == 0 && cache->path == path && same_cursor_file(cache->seen, st))
    return cache->state;
  return read_cursor_file(path);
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
  auto path = desk_dir() / "cursor.json";
  auto written = replace_cursor_file(path, cursor_state_json(s).dump(2) + "\n");
  if (!written) return unexpected(written.error());
  cache = CursorCache{path, *written, s, true};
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
  return {{"type", e.type}, {"x", e.x}, {"y", e.y}, {"flags", e.flags}, {"fields", fields}, {"source", source}};
}

std::optional<Event> event_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  try {
    Event e;
    e.type = j.at("type").get<std::uint32_t>();
    e.x = j.value("x", 0.0);
    e.y = j.value("y", 0.0);
    e.flags = j.value("flags", std::uint64_t{0});
    if (auto it = j.find("fields"); it != j.end() && it->is_object())
      for (auto& [k, v] : it->items()) e.fields[static_cast<std::uint32_t>(std::stoul(k))] = v.get<std::int64_t>();
    return e;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<void> append_desk_line(const std::string& name, const nlohmann::json& line) {
  DeskInputLock lock;
  static std::map<std::string, KeptOpenFile> files;  // guarded by the lock's mutex
  auto path = desk_dir() / name;
  auto& file = files[name];
  int fd = current_fd(file, path, O_WRONLY | O_APPEND);
  if (fd < 0) return unexpected(errno_error(errno, "open " + path.string()));
  std::string text = line.dump() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      file = KeptOpenFile{};
      return unexpected(errno_error(err, "write " + path.string()));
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
