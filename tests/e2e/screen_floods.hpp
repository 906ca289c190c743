#pragma once
// What a peer can tell a core about screens at will, and what the tests of
// a core under it watch:
// - ScreenFlood: a wire-speaking peer dialled to a core that sends the
//   messages a function makes, one after another, as fast as its link takes
//   them (it waits for room and drops none) or one each `pace`, from a
//   thread of its own, and reads and drops whatever the core sends it.
// - StatusWatch: notes when each new status file appears, so a test can
//   tell the longest the GUI went without a fresh one.
// - DevicesProbe: an honest peer dialled to a core that asks for the core's
//   input devices again and again and keeps how long each answer took.
// - Drain: reads and drops what a core sends a peer, for a peer that speaks
//   but never listens (one not read holds the core's sender back).
// - broadcast_from: a message in the envelope a core broadcasts it in, so
//   that every core that takes it hands it on.
// Each stops what it started when it goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <optional>

#include "common/socket_addr.hpp"
#include "e2e/test_peer.hpp"
#include "wire/message.hpp"

namespace pondrel::e2e {

using steady_time = std::chrono::steady_clock::time_point;

class ScreenFlood {
 public:
  // The i-th message of the flood, from 0 on.
  using Make = std::function<wire::Message(std::uint64_t i)>;
  ScreenFlood(const SocketAddr& core, const std::string& share, const std::string& password,
              const std::string& device_id, Make make, std::chrono::milliseconds pace = {});
  ~ScreenFlood();
  ScreenFlood(const ScreenFlood&) = delete;
  ScreenFlood& operator=(const ScreenFlood&) = delete;

  bool started() const { return started_; }
  // Messages on the link so far: the last one is make(sent() - 1).
  std::uint64_t sent() const { return sent_.load(); }
  // No more messages; the link stays, and what the core sends is still read.
  void stop();

 private:
  TestPeer peer_;
  bool started_ = false;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  std::atomic<bool> stop_sending_{false};
  std::atomic<bool> stop_reading_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread sender_;
  std::thread reader_;
};

class Drain {
 public:
  explicit Drain(TestPeer& peer);
  ~Drain();
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `m` broadcast by the machine `origin` as its seq-th envelope; origin_addr
// is the address it listens on, when it does.
wire::Routed broadcast_from(const std::string& origin, std::uint64_t seq, const wire::Message& m,
                            std::optional<SocketAddr> origin_addr = std::nullopt);

class StatusWatch {
 public:
  explicit StatusWatch(std::filesystem::path status_file);
  ~StatusWatch();
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;

  // The longest span between from and to without a new status file (from
  // and to count as ends of spans).
  std::chrono::milliseconds longest_gap(steady_time from, steady_time to) const;

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<steady_time> seen_;  // guarded by mutex_
  std::thread thread_;
};

class DevicesProbe {
 public:
  // Asks every `period` once its link is up.
  DevicesProbe(const SocketAddr& core, const std::string& share, const std::string& password,
               const std::string& device_id, std::chrono::milliseconds period = std::chrono::milliseconds(250));
  ~DevicesProbe();
  DevicesProbe(const DevicesProbe&) = delete;
  DevicesProbe& operator=(const DevicesProbe&) = delete;

  bool started() const { return started_; }
  // The longest answer to a question asked between from and to; a question
  // still unanswered counts until now.
  std::chrono::milliseconds longest_answer(steady_time from, steady_time to) const;
  std::size_t answers() const;

 private:
  struct Question {
    steady_time asked;
    std::optional<steady_time> answered;
  };
  void run(std::chrono::milliseconds period);

  TestPeer peer_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Question> questions_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace pondrel::e2e
