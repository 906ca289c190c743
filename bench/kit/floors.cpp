#include "kit/floors.hpp"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <sys/eventfd.h>
#include <algorithm>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/loopback.hpp"
#include "platform/cursor.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::bench {

using tcp = asio::ip::tcp;

Summary tcp_ping_pong(std::size_t bytes, int warmup, int samples) {
  asio::io_context io;
  LoopbackPair link = loopback_pair(io);
  tcp::socket& client = link.client;
  tcp::socket& server = link.server;
  std::thread echo([&] {
    std::vector<char> b(bytes);
    std::error_code ec;
    while (asio::read(server, asio::buffer(b), ec), !ec) asio::write(server, asio::buffer(b), ec);
  });
  std::vector<char> b(bytes);
  std::vector<double> out;
  for (int i = 0; i < warmup + samples; ++i) {
    const auto t0 = steady::now();
    asio::write(client, asio::buffer(b));
    asio::read(client, asio::buffer(b));
    if (i >= warmup) out.push_back(us_since(t0) / 2);
  }
  client.shutdown(tcp::socket::shutdown_both);
  client.close();
  echo.join();
  return summarise(out);
}

namespace {

std::int64_t stamp_now() { return steady::now().time_since_epoch().count(); }

double us_after(std::int64_t stamp) { return static_cast<double>(stamp_now() - stamp) / 1000.0; }

// Calls send(i) once per period (sleeping in between, as the bench's taps
// do), timing each call.
template <class Send>
Summary paced_sends(std::chrono::microseconds period, int samples, Send send) {
  std::vector<double> calls;
  auto next = steady::now() + period;
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto t0 = steady::now();
    send();
    calls.push_back(us_since(t0));
  }
  return summarise(std::move(calls));
}

}  // namespace

PacedFloor tcp_paced(std::size_t bytes, std::chrono::microseconds period, int samples) {
  asio::io_context io;
  LoopbackPair link = loopback_pair(io);
  std::vector<double> one_way;
  std::thread reader([&] {
    std::vector<char> b(std::max(bytes, sizeof(std::int64_t)));
    std::error_code ec;
    while (asio::read(link.server, asio::buffer(b), ec), !ec) {
      std::int64_t stamp = 0;
      std::memcpy(&stamp, b.data(), sizeof stamp);
      one_way.push_back(us_after(stamp));
    }
  });
  std::vector<char> b(std::max(bytes, sizeof(std::int64_t)));
  PacedFloor out;
  out.send_call = paced_sends(period, samples, [&] {
    const std::int64_t stamp = stamp_now();
    std::memcpy(b.data(), &stamp, sizeof stamp);
    asio::write(link.client, asio::buffer(b));
  });
  link.client.shutdown(tcp::socket::shutdown_both);
  link.client.close();
  reader.join();
  out.one_way = summarise(std::move(one_way));
  return out;
}

PacedFloor handoff_paced(Handoff kind, std::chrono::microseconds period, int samples) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::int64_t> items;
  bool done = false;
  const int efd = ::eventfd(0, 0);
  std::atomic<std::int64_t> posted{0};
  std::vector<double> one_way;
  std::thread receiver([&] {
    for (int i = 0; i < samples; ++i) {
      if (kind == Handoff::EventFd) {
        std::uint64_t n = 0;
        if (::read(efd, &n, sizeof n) != sizeof n) return;
        one_way.push_back(us_after(posted.load()));
        // Two posts before one read arrive as one count.
        i += static_cast<int>(n) - 1;
        continue;
      }
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !items.empty() || done; });
      if (items.empty()) return;
      const auto stamp = items.front();
      items.pop_front();
      lock.unlock();
      one_way.push_back(us_after(stamp));
    }
  });
  PacedFloor out;
  out.send_call = paced_sends(period, samples, [&] {
    if (kind == Handoff::EventFd) {
      posted.store(stamp_now());
      const std::uint64_t one = 1;
      (void)!::write(efd, &one, sizeof one);
      return;
    }
    {
      std::lock_guard lock(mu);
      items.push_back(stamp_now());
    }
    cv.notify_one();
  });
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_one();
  receiver.join();
  ::close(efd);
  out.one_way = summarise(std::move(one_way));
  return out;
}

Summary desk_cost(int samples) {
  std::vector<double> out;
  platform::Event e;
  e.type = platform::event_type::kMouseMoved;
  for (int i = 0; i < samples; ++i) {
    const auto t0 = steady::now();
    (void)platform::warp_mouse_cursor_position(960, 540);
    e.x = 100 + i % 500;
    (void)platform::post_event(e);
    out.push_back(us_since(t0));
  }
  return summarise(out);
}

DeskCallCosts desk_cost_paced(std::chrono::microseconds period, int samples) {
  std::vector<double> warp, post;
  platform::Event e;
  e.type = platform::event_type::kMouseMoved;
  auto next = steady::now();
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto t0 = steady::now();
    (void)platform::warp_mouse_cursor_position(960, 540);
    warp.push_back(us_since(t0));
    e.x = 100 + i % 500;
    const auto t1 = steady::now();
    (void)platform::post_event(e);
    post.push_back(us_since(t1));
  }
  return {summarise(warp), summarise(post)};
}

}  // namespace pondrel::bench
