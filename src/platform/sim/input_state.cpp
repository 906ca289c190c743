#include "platform/sim/input_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/atomic_file.hpp"
#include "platform/displays.hpp"
#include "platform/sim/desk.hpp"

namespace pondrel::platform::sim {

namespace {

// Holds the desk's lock file for the life of the value.
class DeskLock {
 public:
  DeskLock() {
    auto dir = desk_dir();
    if (!create_private_dirs(dir)) return;
    fd_ = ::open((dir / ".input.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DeskLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeskLock(const DeskLock&) = delete;
  DeskLock& operator=(const DeskLock&) = delete;

 private:
  int fd_ = -1;
};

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

CursorState default_cursor_state() {
  CursorState s;
  auto displays = active_displays();
  if (!displays.empty()) {
    s.x = displays[0].x + displays[0].width / 2;
    s.y = displays[0].y + displays[0].height / 2;
  }
  return s;
}

CursorState parse_cursor_state(const std::optional<nlohmann::json>& j) {
  CursorState s = default_cursor_state();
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

nlohmann::json cursor_state_json(const CursorState& s) {
  nlohmann::json hidden = nlohmann::json::object();
  for (auto [id, h] : s.hidden) hidden[std::to_string(id)] = h;
  return {{"x", s.x}, {"y", s.y}, {"hidden", hidden},
          {"held_modifiers", s.held_modifiers}, {"caps_lock", s.caps_lock}};
}

CursorState read_cursor_state() { return parse_cursor_state(read_desk_json("cursor.json")); }

Result<void> update_cursor_state(const std::function<void(CursorState&)>& change) {
  DeskLock lock;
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
  DeskLock lock;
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
