// The frame link over real loopback TCP sockets.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "peer_link/frame_io.hpp"

namespace pondrel::peer_link {
namespace {

using asio::ip::tcp;

struct SocketPair {
  asio::io_context io;
  tcp::socket a{io}, b{io};
  SocketPair() {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    a.connect(acceptor.local_endpoint());
    acceptor.accept(b);
  }
  void run() { io.run_for(std::chrono::seconds(10)); }
};

crypto::Key test_key() {
  crypto::Key k;
  k.bytes.fill(0x42);
  return k;
}

TEST(FrameIo, BothSidesWriteTheirHelloFirstAndThenTalk) {
  SocketPair p;
  SeededRandom rnd(1);
  const crypto::Key key = test_key();
  std::vector<wire::Message> got_by_b;
  std::optional<wire::Message> got_by_a;
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
    auto link = co_await exchange_frame_hello(p.a, rnd);
    EXPECT_TRUE(link);
    if (!link) co_return;
    // Messages named first: no temporaries inside a co_await (g++ 12).
    const wire::Message press = wire::KeyPress{4}, beat = wire::Heartbeat{};
    EXPECT_TRUE(co_await write_encrypted_frame(p.a, link->writer, key, press));
    EXPECT_TRUE(co_await write_encrypted_frame(p.a, link->writer, key, beat));
    auto m = co_await read_encrypted_frame(p.a, link->reader, key);
    if (m) got_by_a = *m;
  }, asio::detached);
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
    auto link = co_await exchange_frame_hello(p.b, rnd);
    EXPECT_TRUE(link);
    if (!link) co_return;
    for (int i = 0; i < 2; ++i) {
      auto m = co_await read_encrypted_frame(p.b, link->reader, key);
      EXPECT_TRUE(m);
      if (m) got_by_b.push_back(*m);
    }
    EXPECT_EQ(link->reader.last_frame().counter, 1u);
    const wire::Message release = wire::ReleaseCursor{};
    EXPECT_TRUE(co_await write_encrypted_frame(p.b, link->writer, key, release));
  }, asio::detached);
  p.run();
  ASSERT_EQ(got_by_b.size(), 2u);
  EXPECT_TRUE(got_by_b[0] == wire::Message(wire::KeyPress{4}));
  EXPECT_TRUE(got_by_b[1] == wire::Message(wire::Heartbeat{}));
  ASSERT_TRUE(got_by_a);
  EXPECT_TRUE(*got_by_a == wire::Message(wire::ReleaseCursor{}));
}

TEST(FrameIo, HelloAndReadErrors) {
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> peer_sends;  // then the peer closes
    bool hello_ok;
    std::string_view error;
  };
  // A sender without the key repeating headers that announce 1 MiB: past
  // the first megabyte every 5 bytes would complete a frame to check.
  std::vector<std::uint8_t> fake_headers{'P', 'D', 'N', '1', 1, 2, 3, 4, 5, 6, 7, 8};
  while (fake_headers.size() < (std::size_t{1} << 20) + 4096)
    fake_headers.insert(fake_headers.end(), {'P', 'D', 0x80, 0x80, 0x40});
  const Case cases[] = {
      {"11 hello bytes", {'P', 'D', 'N', '1', 1, 2, 3, 4, 5, 6, 7}, false, "early eof"},
      {"wrong magic", {'P', 'D', 'N', '2', 1, 2, 3, 4, 5, 6, 7, 8}, false, "bad frame hello"},
      {"closed inside a frame", {'P', 'D', 'N', '1', 1, 2, 3, 4, 5, 6, 7, 8, 'P', 'D', 0x15, 0}, true, "early eof"},
      {"headers of frames that never open", fake_headers, true,
       "closing after 4 frames in a row did not open frames_skipped=4 bytes_discarded=16"},
  };
  for (const auto& c : cases) {
    SocketPair p;
    SeededRandom rnd(2);
    std::optional<Error> error;
    asio::async_write(p.b, asio::buffer(c.peer_sends), [&](std::error_code, std::size_t) {
      std::error_code ignored;
      p.b.shutdown(tcp::socket::shutdown_send, ignored);
    });
    asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
      auto link = co_await exchange_frame_hello(p.a, rnd);
      EXPECT_EQ(link.has_value(), c.hello_ok) << c.name;
      if (link) {
        auto m = co_await read_encrypted_frame(p.a, link->reader, test_key());
        if (!m) error = m.error();
      } else {
        error = link.error();
      }
      p.a.close();  // ends a write the peer still has under way
    }, asio::detached);
    p.run();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->text, c.error) << c.name;
  }
}

// A run big enough that small socket buffers take it in many partial
// writes, each sealed frame a different payload.
std::vector<wire::Message> gathered_run(std::uint32_t count) {
  std::vector<wire::Message> run;
  for (std::uint32_t i = 0; i < count; ++i)
    run.push_back(wire::ClipFileChunk{1, 2, 3, i, std::vector<std::uint8_t>(16 * 1024, static_cast<std::uint8_t>(i))});
  return run;
}

// The sender's buffer only: a tiny receive window would slow loopback TCP
// to a crawl.
void shrink_send_buffer(SocketPair& p) { p.a.set_option(asio::socket_base::send_buffer_size(4096)); }

TEST(FrameIo, GatheredWriteGoesOutWholeThroughPartialWritesAndCountsOnlyWholeFramesWhenCut) {
  for (const bool reader_quits : {false, true}) {
    SocketPair p;
    shrink_send_buffer(p);
    SeededRandom rnd(3);
    const auto run = gathered_run(64);
    const wire::Message after = wire::KeyPress{7};
    FramesWritten written;
    std::vector<wire::Message> got;
    std::optional<std::uint32_t> last_counter;
    asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
      auto link = co_await exchange_frame_hello(p.a, rnd);
      if (!link) co_return;
      std::vector<std::uint8_t> bytes;
      written = co_await write_encrypted_frames(p.a, link->writer, test_key(), run, bytes);
      if (!written.error) {
        EXPECT_TRUE(co_await write_encrypted_frame(p.a, link->writer, test_key(), after));
      }
    }, asio::detached);
    asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
      auto link = co_await exchange_frame_hello(p.b, rnd);
      if (!link) co_return;
      const std::size_t want = reader_quits ? 3 : run.size() + 1;
      while (got.size() < want) {
        // A small step: the reader drains slowly, so the writer meets a full socket often.
        auto m = co_await read_encrypted_frame(p.b, link->reader, test_key(), 4096);
        if (!m) break;
        got.push_back(std::move(*m));
        last_counter = link->reader.last_frame().counter;
      }
      if (reader_quits) {
        p.b.set_option(asio::socket_base::linger(true, 0));
        p.b.close();  // unread data: the writer's socket is reset mid-run
      }
    }, asio::detached);
    p.run();
    if (reader_quits) {
      ASSERT_TRUE(written.error);
      EXPECT_GE(written.frames.size(), 3u);
      EXPECT_LT(written.frames.size(), run.size());
      continue;
    }
    EXPECT_FALSE(written.error);
    ASSERT_EQ(written.frames.size(), run.size());
    ASSERT_EQ(got.size(), run.size() + 1);
    for (std::size_t i = 0; i < run.size(); ++i) {
      EXPECT_TRUE(got[i] == run[i]) << "frame " << i;
      EXPECT_EQ(written.frames[i].counter, i) << "frame " << i;
    }
    EXPECT_TRUE(got.back() == after);
    EXPECT_EQ(last_counter, run.size());  // the next frame's counter follows the run's
  }
}

}  // namespace
}  // namespace pondrel::peer_link
