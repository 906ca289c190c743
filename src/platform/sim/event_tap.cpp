#include "platform/event_tap.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "platform/permissions.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/desk_lines.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform {

// Rings a run loop awake: at its stop, and when one of its timers is set.
// Shared by the tap and its timers, which may outlive it.
struct LoopBell {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  LoopBell() = default;
  LoopBell(const LoopBell&) = delete;
  LoopBell& operator=(const LoopBell&) = delete;
  ~LoopBell() {
    if (fd >= 0) ::close(fd);
  }
  void ring() const {
    if (fd >= 0) ::eventfd_write(fd, 1);
  }
  void drain() const {
    eventfd_t n = 0;
    if (fd >= 0) (void)::eventfd_read(fd, &n);
  }
};

class RunLoopTimer {
 public:
  RunLoopTimer(TimerCallout callout, std::shared_ptr<const LoopBell> bell)
      : callout_(std::move(callout)), bell_(std::move(bell)) {}

  void set_fire_date(std::uint64_t steady_ns) {
    fire_ns_ = steady_ns;
    bell_->ring();
  }
  std::uint64_t fire_date() const { return fire_ns_; }
  // Runs the callout when the date is no later than `limit`; it then has
  // no date unless the callout set one. True when it ran.
  bool fire_by(std::uint64_t limit) {
    std::uint64_t date = fire_ns_;
    if (date == 0 || date > limit || !fire_ns_.compare_exchange_strong(date, 0)) return false;
    callout_();
    return true;
  }

 private:
  TimerCallout callout_;
  std::shared_ptr<const LoopBell> bell_;
  std::atomic<std::uint64_t> fire_ns_{0};
};

// The simulated tap reads the desk's event feed from where it stood when the
// tap was made, so events fed before then are never replayed.
//
// The desk's tap.json ({"late_ms": N}, read as the tap is made; only tests
// write it) plays a busy machine: each event is handed to the tap N ms
// after it was made, by its stamp (one without a stamp N ms after the tap
// saw it), in the order of the feed. The time it takes the tap to notice
// the feed changed does not add to that. Its "stamp_offset_ms": M plays a
// machine whose stamps come from another clock (a tick count, an uptime
// that stopped while it slept): each event comes with its stamp moved by M
// ms, kept above 0 (which says no stamp), however late it comes.
class EventTap {
 public:
  // A busy machine's tap, short of what no tap that runs can be (the
  // system disables one that keeps its events waiting that long).
  static constexpr std::int64_t kMaxLateMs = 4000;
  static constexpr std::int64_t kMaxStampOffsetMs = 7LL * 24 * 3600 * 1000;
  using steady = std::chrono::steady_clock;

  EventTap(std::uint64_t mask, TapCallback callback, std::filesystem::path feed, std::uintmax_t offset,
           std::chrono::milliseconds late, std::chrono::milliseconds stamp_offset)
      : mask_(mask),
        callback_(std::move(callback)),
        feed_(std::move(feed)),
        offset_(offset),
        late_(late),
        stamp_offset_(stamp_offset) {}

  void enable(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void stop() {
    stop_ = true;
    bell_->ring();
  }
  std::shared_ptr<RunLoopTimer> add_timer(TimerCallout callout) {
    auto timer = std::make_shared<RunLoopTimer>(std::move(callout), bell_);
    std::lock_guard lock(timers_mu_);
    timers_.push_back(timer);
    return timer;
  }

  // Sleeps until the desk's folder changes, a timer's date comes or the tap
  // is stopped, as the real tap sleeps in its run loop; only without a
  // watch does it look at the feed every 50 ms.
  void run() {
    int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino >= 0 && ::inotify_add_watch(ino, feed_.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(ino);
      ino = -1;
    }
    const bool watched = ino >= 0 && bell_->fd >= 0;
    bool feed_changed = true;
    while (!stop_) {
      if (feed_changed) deliver_new_events();
      while (fire_timers_by(steady::now())) {
      }
      pollfd p[2] = {{ino, POLLIN, 0}, {bell_->fd, POLLIN, 0}};
      feed_changed = !watched;
      int timeout = watched ? -1 : 50;
      if (auto next = next_fire_date()) {
        const int until_next = ms_until(*next);
        timeout = timeout < 0 ? until_next : std::min(timeout, until_next);
      }
      if (::poll(p, watched ? 2 : 0, timeout) > 0) {
        if (p[1].revents & POLLIN) bell_->drain();
        if (p[0].revents & POLLIN) feed_changed = feed_named_in_events(ino);
      }
    }
    if (ino >= 0) ::close(ino);
  }

 private:
  static steady::time_point at_ns(std::uint64_t ns) {
    return steady::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
  }
  static std::uint64_t ns_of(steady::time_point t) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(t.time_since_epoch().count(), 0));
  }
  static int ms_until(std::uint64_t ns) {
    const auto left = at_ns(ns) - steady::now();
    if (left <= steady::duration::zero()) return 0;
    return static_cast<int>(std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000));
  }

  std::vector<std::shared_ptr<RunLoopTimer>> timers() {
    std::lock_guard lock(timers_mu_);
    return timers_;
  }
  std::optional<std::uint64_t> next_fire_date() {
    std::optional<std::uint64_t> next;
    for (const auto& t : timers())
      if (const auto date = t->fire_date(); date != 0 && (!next || date < *next)) next = date;
    return next;
  }
  // True when one fired: its callout may have set another date that is due.
  bool fire_timers_by(steady::time_point limit) {
    bool fired = false;
    for (const auto& t : timers()) {
      if (stop_) break;
      fired = t->fire_by(ns_of(limit)) || fired;
    }
    return fired;
  }

  // Sleeps until `due` or the stop, firing on the way the timers whose date
  // comes first.
  void wait_until(steady::time_point due) {
    while (!stop_) {
      const auto now = steady::now();
      if (fire_timers_by(std::min(now, due))) continue;
      if (now >= due) return;
      auto until = due;
      if (auto next = next_fire_date(); next && at_ns(*next) < until) until = at_ns(*next);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      pollfd w{bell_->fd, POLLIN, 0};
      if (::poll(&w, bell_->fd >= 0 ? 1 : 0, static_cast<int>(left.count())) > 0) bell_->drain();
    }
  }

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
    const auto seen = steady::now();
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
      deliver_line(std::string_view(chunk).substr(start, nl - start), seen);
      start = nl + 1;
    }
  }

  void deliver_line(std::string_view line, steady::time_point seen) {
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
    wait_until((event->timestamp != 0 ? at_ns(event->timestamp) : seen) + late_);
    if (stop_) return;
    if (event->timestamp != 0 && stamp_offset_.count() != 0) {
      const auto moved = static_cast<std::int64_t>(event->timestamp) +
                         std::chrono::duration_cast<std::chrono::nanoseconds>(stamp_offset_).count();
      event->timestamp = static_cast<std::uint64_t>(std::max<std::int64_t>(moved, 1));
    }
    callback_(event->type, *event);
  }

  std::uint64_t mask_;
  TapCallback callback_;
  std::filesystem::path feed_;
  std::uintmax_t offset_;
  std::chrono::milliseconds late_;
  std::chrono::milliseconds stamp_offset_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> stop_{false};
  std::shared_ptr<const LoopBell> bell_ = std::make_shared<const LoopBell>();
  std::mutex timers_mu_;
  std::vector<std::shared_ptr<RunLoopTimer>> timers_;
};

std::shared_ptr<EventTap> tap_create(std::uint64_t event_mask, TapCallback callback) {
  if (!accessibility_trusted()) return nullptr;
  auto dir = sim::desk_dir();
  if (!create_private_dirs(dir)) return nullptr;
  auto feed = dir / sim::kFeedFile;
  std::error_code ec;
  auto size = std::filesystem::file_size(feed, ec);
  std::int64_t late_ms = 0;
  std::int64_t stamp_offset_ms = 0;
  if (auto j = sim::read_desk_json("tap.json"); j && j->is_object()) {
    if (auto it = j->find("late_ms"); it != j->end() && it->is_number_integer())
      late_ms = std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, EventTap::kMaxLateMs);
    if (auto it = j->find("stamp_offset_ms"); it != j->end() && it->is_number_integer())
      stamp_offset_ms = std::clamp<std::int64_t>(it->get<std::int64_t>(), -EventTap::kMaxStampOffsetMs,
                                                 EventTap::kMaxStampOffsetMs);
  }
  return std::make_shared<EventTap>(event_mask, std::move(callback), feed, ec ? 0 : size,
                                    std::chrono::milliseconds(late_ms), std::chrono::milliseconds(stamp_offset_ms));
}

void tap_enable(EventTap& tap, bool enable) { tap.enable(enable); }
bool tap_is_enabled(const EventTap& tap) { return tap.enabled(); }
void tap_run(EventTap& tap) { tap.run(); }
void tap_stop(EventTap& tap) { tap.stop(); }

std::shared_ptr<RunLoopTimer> tap_add_timer(EventTap& tap, TimerCallout callout) {
  return tap.add_timer(std::move(callout));
}
void timer_set_next_fire_date(RunLoopTimer& timer, std::uint64_t steady_ns) { timer.set_fire_date(steady_ns); }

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
