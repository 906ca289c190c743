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

// The desk's lock file, kept open: taking the lock is one stat (is it still
// the file of this desk?) and one flock, not an open and close each time.
// Guarded by desk_mutex().
struct LockFile {
  std::filesystem::path path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::recursive_mutex& desk_mutex() {
  static std::recursive_mutex m;
  return m;
}

LockFile& lock_file() {
  static LockFile f;
  return f;
}

thread_local int t_lock_depth = 0;

// The lock file of the current desk, opened again when the desk moved or the
// file was replaced.
int current_lock_fd() {
  LockFile& f = lock_file();
  auto dir = desk_dir();
  auto path = dir / ".input.lock";
  struct stat st {};
  if (f.fd >= 0 && f.path == path && ::stat(path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino)
    return f.fd;
  if (f.fd >= 0) ::close(f.fd);
  f = LockFile{};
  if (!create_private_dirs(dir)) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  f = LockFile{path, fd, st.st_dev, st.st_ino};
  return fd;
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

CursorState read_cursor_state() { return parse_cursor_state(read_desk_json("cursor.json")); }

Result<void> update_cursor_state(const std::function<void(CursorState&)>& change) {
  DeskInputLock lock;
  CursorState s = read_cursor_state();
  change(s);
  return write_desk_json("cursor.json", cursor_state_json(s));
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
  auto path = desk_dir() / name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(errno_error(errno, "open " + path.string()));
  std::string text = line.dump() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return unexpected(errno_error(err, "write " + path.string()));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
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
