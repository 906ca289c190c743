#include "kit/floors.hpp"

#include <asio/read.hpp>
#include <asio/write.hpp>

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

}  // namespace pondrel::bench
