// The one watch of a connection's socket: its read and write limits and the
// ends it is told of, on a real loopback socket pair.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <future>
#include <thread>

#include "peer_link/link_watch.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;

// A connected pair; the watch guards the near end, the far end never reads
// unless told to.
struct Watched {
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
  SocketPtr near = std::make_shared<tcp::socket>(strand);
  tcp::socket far{io};
  std::shared_ptr<LinkWatch> watch;
  int limits_passed = 0;

  explicit Watched(int extensions = 0) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    near->connect(acceptor.local_endpoint());
    acceptor.accept(far);
    watch = std::make_shared<LinkWatch>(strand, near, 50ms, [this, extensions]() -> std::optional<steady::time_point> {
      if (limits_passed++ < extensions) return steady::now() + 100ms;
      return std::nullopt;
    });
  }

  // Runs f on the strand with the watch started; gives its result.
  template <class F>
  auto run(F f) {
    auto done = asio::co_spawn(strand, f(), asio::use_future);
    watch->start();
    std::thread runner([this] { io.run(); });
    auto r = done.get();
    asio::post(strand, [this] { watch->close(); });
    runner.join();
    return r;
  }

  // One read on the near end; its error, if any.
  asio::awaitable<std::error_code> read_once() {
    std::array<char, 16> buf;
    std::error_code ec;
    co_await near->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }
};

TEST(LinkWatch, AReadPastItsLimitEndsTheLink) {
  Watched w;
  const auto start = steady::now();
  auto ec = w.run([&]() -> asio::awaitable<std::error_code> {
    w.watch->read_by(steady::now() + 150ms);
    co_return co_await w.read_once();
  });
  EXPECT_EQ(ec, asio::error::operation_aborted);
  EXPECT_EQ(w.watch->ending(), LinkWatch::Ending::ReadLimit);
  EXPECT_GE(steady::now() - start, 150ms);
  EXPECT_EQ(w.limits_passed, 1);
}

TEST(LinkWatch, AReadLimitThatIsExtendedWaitsOn) {
  Watched w(2);
  const auto start = steady::now();
  auto ec = w.run([&]() -> asio::awaitable<std::error_code> {
    w.watch->read_by(steady::now() + 100ms);
    co_return co_await w.read_once();
  });
  EXPECT_EQ(ec, asio::error::operation_aborted);
  EXPECT_EQ(w.watch->ending(), LinkWatch::Ending::ReadLimit);
  EXPECT_GE(steady::now() - start, 300ms);  // the limit and two extensions
  EXPECT_EQ(w.limits_passed, 3);
}

// Each read's byte comes a third of the way to its limit, from a timer on
// the link's own strand, so a busy machine that runs the strand late runs
// the byte and the read late alike; the four reads together outlast the
// first read's limit.
TEST(LinkWatch, ReadsThatFinishInTimeAreNotCut) {
  constexpr auto kLimit = 600ms;
  constexpr auto kByteAfter = 200ms;
  Watched w;
  const auto start = steady::now();
  auto errors = w.run([&]() -> asio::awaitable<int> {
    int failed = 0;
    asio::steady_timer byte(w.strand);
    for (int i = 0; i < 4; ++i) {
      w.watch->read_by(steady::now() + kLimit);
      byte.expires_after(kByteAfter);
      byte.async_wait([&](std::error_code) { asio::write(w.far, asio::buffer("x", 1)); });
      failed += static_cast<bool>(co_await w.read_once());
      w.watch->read_done();
    }
    co_return failed;
  });
  EXPECT_GT(steady::now() - start, kLimit);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(w.watch->ending(), LinkWatch::Ending::None);
  EXPECT_EQ(w.limits_passed, 0);
}

TEST(LinkWatch, AStalledWriteTimesOutAndTheReadGoesOn) {
  Watched w;
  std::error_code ignored;
  w.near->set_option(asio::socket_base::send_buffer_size(4096), ignored);
  auto link = std::make_shared<SocketLink>(
      SocketLink{w.near, wire::FrameWriter(wire::NoncePrefix{}), wire::FrameReader(wire::NoncePrefix{})});
  struct Outcome {
    std::optional<Error> write;
    std::error_code read;
    bool cut = false;
  };
  const auto start = steady::now();
  auto out = w.run([&]() -> asio::awaitable<Outcome> {
    Outcome o;
    // A read waits meanwhile, as the connection's does.
    auto reading = asio::co_spawn(w.strand, w.read_once(), asio::use_future);
    const wire::Message chunk = wire::ClipFileChunk{1, 2, 3, 0, std::vector<std::uint8_t>(64 * 1024, 7)};
    for (int i = 0; i < 1000 && !o.write; ++i) {
      auto r = co_await write_frame_watched(link, crypto::Key{}, w.watch, chunk, 200ms, "write timeout");
      if (!r) o.write = r.error();
    }
    o.cut = w.watch->write_was_cut();
    // The far end speaks: the read that the cut interrupted is simply made again.
    asio::write(w.far, asio::buffer("x", 1));
    o.read = co_await w.read_once();
    (void)reading;
    co_return o;
  });
  ASSERT_TRUE(out.write);
  EXPECT_EQ(out.write->kind, ErrorKind::TimedOut);
  EXPECT_EQ(out.write->text, "write timeout");
  EXPECT_TRUE(out.cut);
  EXPECT_FALSE(out.read);
  EXPECT_EQ(w.watch->ending(), LinkWatch::Ending::None);
  EXPECT_GE(steady::now() - start, 200ms);
}

TEST(LinkWatch, AnEndToldFromAnotherThreadCutsTheWaitingRead) {
  for (auto why : {LinkWatch::Ending::Stopped, LinkWatch::Ending::LeftTable}) {
    Watched w;
    // The end is told once the read is under way: the strand runs what is
    // posted to it in order, so the cut comes after the read began.
    std::promise<void> reading;
    std::thread teller([&] {
      reading.get_future().wait();
      w.watch->end_for(why);
      w.watch->end_for(LinkWatch::Ending::ReadLimit);  // the first reason stands
    });
    auto ec = w.run([&]() -> asio::awaitable<std::error_code> {
      reading.set_value();
      co_return co_await w.read_once();
    });
    teller.join();
    EXPECT_EQ(ec, asio::error::operation_aborted);
    EXPECT_EQ(w.watch->ending(), why);
  }
}

}  // namespace
}  // namespace pondrel::peer_link
