#include "e2e/screen_floods.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "wire/codec.hpp"
#include "wire/routed.hpp"

namespace pondrel::e2e {

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::chrono::milliseconds as_ms(steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d); }

}  // namespace

ScreenFlood::ScreenFlood(const SocketAddr& core, const std::string& share, const std::string& password,
                         const std::string& device_id, Make make, std::chrono::milliseconds pace)
    : peer_(device_id, share, password, TestPeer::Mode::Wire) {
  started_ = peer_.dial(core);
  if (!started_) return;
  reader_ = std::thread([this] {
    while (!stop_reading_) (void)peer_.next_any(50ms);
  });
  sender_ = std::thread([this, make = std::move(make), pace] {
    while (!stop_sending_) {
      if (peer_.send_waiting(make(sent_.load()), 100ms)) ++sent_;
      if (pace.count() == 0) continue;
      std::unique_lock lock(stop_mutex_);
      stop_cv_.wait_for(lock, pace, [this] { return stop_sending_.load(); });
    }
  });
}

ScreenFlood::~ScreenFlood() {
  stop();
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

void ScreenFlood::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stop_sending_ = true;
  }
  stop_cv_.notify_all();
  if (sender_.joinable()) sender_.join();
}

Drain::Drain(TestPeer& peer)
    : thread_([this, &peer] {
        while (!stop_) (void)peer.next_any(50ms);
      }) {}

Drain::~Drain() {
  stop_ = true;
  thread_.join();
}

wire::Routed broadcast_from(const std::string& origin, std::uint64_t seq, const wire::Message& m,
                            std::optional<SocketAddr> origin_addr) {
  wire::Routed env;
  env.origin_device_id = origin;
  env.origin_seq = seq;
  env.origin_addr = origin_addr;
  env.ttl = wire::kRoutedTtl;
  env.payload = wire::encode_message(m);
  return env;
}

StatusWatch::StatusWatch(std::filesystem::path status_file) : path_(std::move(status_file)) {
  thread_ = std::thread([this] {
    // Every write is a new file renamed into place.
    std::tuple<ino_t, long, long> last{};
    while (!stop_) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) == 0) {
        const std::tuple<ino_t, long, long> now{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        if (now != last) {
          last = now;
          std::lock_guard lock(mutex_);
          seen_.push_back(steady::now());
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
}

StatusWatch::~StatusWatch() {
  stop_ = true;
  thread_.join();
}

std::chrono::milliseconds StatusWatch::longest_gap(steady_time from, steady_time to) const {
  std::lock_guard lock(mutex_);
  steady_time last = from;
  steady::duration longest{};
  for (const auto t : seen_) {
    if (t < from || t > to) continue;
    longest = std::max(longest, t - last);
    last = t;
  }
  return as_ms(std::max(longest, to - last));
}

DevicesProbe::DevicesProbe(const SocketAddr& core, const std::string& share, const std::string& password,
                           const std::string& device_id, std::chrono::milliseconds period)
    : peer_(device_id, share, password, TestPeer::Mode::Wire) {
  started_ = peer_.dial(core);
  if (started_) thread_ = std::thread([this, period] { run(period); });
}

DevicesProbe::~DevicesProbe() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void DevicesProbe::run(std::chrono::milliseconds period) {
  // What the core sends when a peer links, its own list among it, is read
  // first, so that every list read later answers a question.
  const auto settled = steady::now() + 1s;
  while (!stop_ && steady::now() < settled) (void)peer_.next_any(50ms);
  while (!stop_) {
    const auto asked = steady::now();
    {
      std::lock_guard lock(mutex_);
      questions_.push_back({asked, std::nullopt});
    }
    if (!peer_.send_waiting(wire::InputDevicesRequest{}, 5s)) continue;
    // Read on, whatever comes, until the answer and the next question's time.
    bool answered = false;
    while (!stop_ && (!answered || steady::now() < asked + period)) {
      auto m = peer_.next_any(20ms);
      if (!answered && m && std::holds_alternative<wire::InputDevices>(*m)) {
        answered = true;
        std::lock_guard lock(mutex_);
        questions_.back().answered = steady::now();
      }
    }
  }
}

std::chrono::milliseconds DevicesProbe::longest_answer(steady_time from, steady_time to) const {
  std::lock_guard lock(mutex_);
  steady::duration longest{};
  for (const auto& q : questions_)
    if (q.asked >= from && q.asked <= to) longest = std::max(longest, q.answered.value_or(steady::now()) - q.asked);
  return as_ms(longest);
}

std::size_t DevicesProbe::answers() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(questions_.begin(), questions_.end(),
                                                [](const Question& q) { return q.answered.has_value(); }));
}

}  // namespace pondrel::e2e
