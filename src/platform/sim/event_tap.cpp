#include "platform/event_tap.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "common/atomic_file.hpp"
#include "platform/permissions.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/desk_lines.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform {

// The simulated tap reads the desk's event feed from where it stood when the
// tap was made, so events fed before then are never replayed.
//
// The desk's tap.json ({"late_ms": N}, read as the tap is made; only tests
// write it) plays a busy machine: the events that came are handed to the
// tap together N ms after the feed changed, and none sooner than N ms after
// it was made (by its stamp; one the tap's wait began before is held).
class EventTap {
 public:
  static constexpr std::int64_t kMaxLateMs = 5000;

  EventTap(std::uint64_t mask, TapCallback callback, std::filesystem::path feed, std::uintmax_t offset,
           std::chrono::milliseconds late)
      : mask_(mask), callback_(std::move(callback)), feed_(std::move(feed)), offset_(offset), late_(late) {}

  ~EventTap() {
    if (wake_ >= 0) ::close(wake_);
  }

  void enable(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void stop() {
    stop_ = true;
    if (wake_ >= 0) ::eventfd_write(wake_, 1);
  }

  // Sleeps until the desk's folder changes or the tap is stopped, as the
  // real tap sleeps in its run loop; only without a watch does it look at
  // the feed every 50 ms.
  void run() {
    int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino >= 0 && ::inotify_add_watch(ino, feed_.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(ino);
      ino = -1;
    }
    const bool watched = ino >= 0 && wake_ >= 0;
    bool feed_changed = true;
    while (!stop_) {
      if (feed_changed && late_.count() > 0) {
        pollfd w{wake_, POLLIN, 0};
        (void)::poll(&w, wake_ >= 0 ? 1 : 0, static_cast<int>(late_.count()));
        if (stop_) break;
      }
      if (feed_changed) deliver_new_events();
      pollfd p[2] = {{ino, POLLIN, 0}, {wake_, POLLIN, 0}};
      feed_changed = !watched;
      if (::poll(p, watched ? 2 : 0, watched ? -1 : 50) > 0 && (p[0].revents & POLLIN))
        feed_changed = feed_named_in_events(ino);
    }
    if (ino >= 0) ::close(ino);
  }

 private:
  // Drains the watch; true when an event may concern the feed. Every
  // post also replaces the cursor file and appends to the posted log, and
  // those wakes need no look at the feed.
  bool feed_named_in_events(int ino) const {
    const std::string feed_name = feed_.filename().string();
    bool named = false;
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(ino, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && feed_name == ev->name)) named = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return named;
  }

  void deliver_new_events() {
    std::ifstream in(feed_, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::uintmax_t>(in.tellg());
    if (size < offset_) offset_ = 0;  // the feed was replaced
    if (size == offset_) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk(size - offset_, '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<std::size_t>(in.gcount()));
    auto last_nl = chunk.rfind('\n');
    if (last_nl == std::string::npos) return;  // a line still being written
    offset_ += last_nl + 1;
    std::size_t start = 0;
    while (start <= last_nl) {
      auto nl = chunk.find('\n', start);
      deliver_line(std::string_view(chunk).substr(start, nl - start));
      start = nl + 1;
    }
  }

  void deliver_line(std::string_view line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return;
    if (j.value("control", "") == "tap-off") {
      enabled_ = false;
      return;
    }
    auto event = sim::event_from_json(j);
    if (!event) return;
    if (event->type == event_type::kTapDisabledByTimeout || event->type == event_type::kTapDisabledByUserInput) {
      enabled_ = false;
      callback_(event->type, *event);
      return;
    }
    if (!enabled_ || event->type >= 64 || (mask_ & event_mask_bit(event->type)) == 0) return;
    hold_until_late(*event);
    if (stop_) return;
    callback_(event->type, *event);
  }

  void hold_until_late(const Event& event) const {
    if (late_.count() == 0 || event.timestamp == 0) return;
    using steady = std::chrono::steady_clock;
    const steady::time_point due = steady::time_point(std::chrono::nanoseconds(event.timestamp)) + late_;
    for (auto now = steady::now(); now < due && !stop_; now = steady::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
      pollfd w{wake_, POLLIN, 0};
      (void)::poll(&w, wake_ >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
  }

  std::uint64_t mask_;
  TapCallback callback_;
  std::filesystem::path feed_;
  std::uintmax_t offset_;
  std::chrono::milliseconds late_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> stop_{false};
  int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // rings at stop
};

std::shared_ptr<EventTap> tap_create(std::uint64_t event_mask, TapCallback callback) {
  if (!accessibility_trusted()) return nullptr;
  auto dir = sim::desk_dir();
  if (!create_private_dirs(dir)) return nullptr;
  auto feed = dir / sim::kFeedFile;
  std::error_code ec;
  auto size = std::filesystem::file_size(feed, ec);
  std::int64_t late_ms = 0;
  if (auto j = sim::read_desk_json("tap.json"); j && j->is_object()) {
    if (auto it = j->find("late_ms"); it != j->end() && it->is_number_integer())
      late_ms = std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, EventTap::kMaxLateMs);
  }
  return std::make_shared<EventTap>(event_mask, std::move(callback), feed, ec ? 0 : size,
                                    std::chrono::milliseconds(late_ms));
}

void tap_enable(EventTap& tap, bool enable) { tap.enable(enable); }
bool tap_is_enabled(const EventTap& tap) { return tap.enabled(); }
void tap_run(EventTap& tap) { tap.run(); }
void tap_stop(EventTap& tap) { tap.stop(); }

std::uint64_t combined_session_flags() { return sim::modifier_flags(sim::read_cursor_state()); }

int post_event(const Event& event) {
  using namespace event_type;
  if (sim::input_posting_free()) return 0;
  // One hold of the desk for the pointer, the record and the echo.
  sim::DeskInputLock lock;
  switch (event.type) {
    case kMouseMoved: case kLeftMouseDragged: case kRightMouseDragged: case kOtherMouseDragged:
      (void)sim::update_cursor_state([&](sim::CursorState& s) {
        s.x = event.x;
        s.y = event.y;
      });
      break;
    default:
      break;
  }
  // When it was posted: a click's count depends on the time since the last.
  const auto at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (auto r = sim::append_desk_text(sim::kPostedFile, sim::event_line(event, "posted", "event", at_ms)); !r) return 1;
  (void)sim::feed_event(event, "posted");
  return 0;
}

}  // namespace pondrel::platform
