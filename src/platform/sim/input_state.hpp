#pragma once
// The simulated desk's input side, shared by the platform services and the
// pondrel-sim verbs:
//   cursor.json     pointer location, hidden flag per display, held modifier
//                   keys and the caps lock toggle
//   permissions.json  {"accessibility": bool, "input_monitoring": bool}
//   events.jsonl    the event feed the tap reads, one JSON event a line
//   posted.jsonl    every event the core posted, every warp, hide and show
// Processes change these under the desk's lock file, so pondrel-sim and the
// core can write at the same time. The desk is the stand-in of a system
// service, not a store of the user's data: its files are replaced whole but
// never flushed to the disk. A process keeps the logs open and remembers
// the cursor state it wrote; a watch on the folder tells it when another
// process or a person changed, replaced or removed one of these files.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::platform::sim {

inline constexpr const char* kFeedFile = "events.jsonl";
inline constexpr const char* kPostedFile = "posted.jsonl";

struct CursorState {
  double x = 0, y = 0;
  std::map<std::uint32_t, bool> hidden;  // by display id
  std::set<std::uint16_t> held_modifiers;  // macOS key codes
  bool caps_lock = false;
};

// The desk's lock for its input side, taken for one change that spans
// several of the calls below (they take it too; inside it they don't wait
// again). Excludes other threads and other processes.
class DeskInputLock {
 public:
  DeskInputLock();
  ~DeskInputLock();
  DeskInputLock(const DeskInputLock&) = delete;
  DeskInputLock& operator=(const DeskInputLock&) = delete;

 private:
  int fd_ = -1;
};

// For benchmarks of the input path alone: while on, posting an event,
// warping the pointer and hiding or showing it record nothing and cost
// nothing, and the displays are those last read, not looked for again (the
// real system's calls take microseconds; the desk's files take far more).
// Off by default.
void set_input_posting_free(bool on);
bool input_posting_free();

// Now on the steady clock, in nanoseconds, as the desk stamps events.
std::uint64_t steady_now_ns();

// Runs `change` on the cursor state under the desk lock and stores it.
Result<void> update_cursor_state(const std::function<void(CursorState&)>& change);
CursorState read_cursor_state();
nlohmann::json cursor_state_json(const CursorState& s);

// The modifier flags that the held modifier keys make.
std::uint64_t modifier_flags(const CursorState& s);
// The mask of a modifier key's code, 0 for other keys.
std::uint64_t modifier_mask_of_code(std::uint16_t code);

nlohmann::json event_to_json(const Event& e, const char* source);
std::optional<Event> event_from_json(const nlohmann::json& j);

// Hands one event to the tap's feed as the system makes it: stamped now
// (Event::timestamp), under the desk lock, so the feed is in the order its
// events were made. A caller that moved the pointer for the event holds the
// lock across both, so no warp comes between the move and its stamp.
Result<void> feed_event(Event e, const char* source);

// Appends one line to a desk file under the desk lock.
Result<void> append_desk_line(const std::string& name, const nlohmann::json& line);
// The same with the line's text made already (without its line end).
Result<void> append_desk_text(const std::string& name, std::string line);

// The union of the active displays, to keep the pointer on them.
struct DeskRect {
  double min_x = 0, min_y = 0, max_x = 1920, max_y = 1080;
};
DeskRect display_union();

}  // namespace pondrel::platform::sim
