// Input written past a parked writer: frames on a real loopback pair keep
// their order and counters with what the writer sends, and a socket that
// takes a frame only in part leaves its rest to the writer.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <thread>

#include "peer_link/direct_write.hpp"
#include "peer_link/link_watch.hpp"
#include "peer_link/peer_writer.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

wire::Message direct_move(int dx) { return wire::MouseMove{dx, 0}; }

// A link whose near end has a writer and a direct way; the test reads the
// far end itself, frame by frame.
struct DirectLink {
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
  SocketPtr near = std::make_shared<tcp::socket>(strand);
  tcp::socket far{io};
  crypto::Key key{};
  std::shared_ptr<SocketLink> link;
  std::shared_ptr<LinkWatch> watch;
  OutboundSender queue;
  OutboundReceiver queue_end;
  std::shared_ptr<DirectWrite> direct;
  CancelSignal stop;
  std::thread runner;
  wire::FrameReader far_reader{wire::NoncePrefix{}};

  DirectLink() {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    near->connect(acceptor.local_endpoint());
    acceptor.accept(far);
    near->set_option(tcp::no_delay(true));
    link = std::make_shared<SocketLink>(
        SocketLink{near, wire::FrameWriter(wire::NoncePrefix{}), wire::FrameReader(wire::NoncePrefix{})});
    watch = std::make_shared<LinkWatch>(strand, near, 1s, [] { return std::nullopt; });
    std::tie(queue, queue_end) = make_outbound_queue();
    direct = std::make_shared<DirectWrite>(link, key, watch, [nudge = queue_end.nudge_handle()] { nudge(); });
  }

  void start_writer() {
    WriterInputs w;
    w.queue = std::move(queue_end);
    w.write = [l = link, k = key, wt = watch](const wire::Message& m, std::chrono::milliseconds limit) {
      return write_frame_watched(l, k, wt, m, limit, "write timeout");
    };
    w.stop = stop;
    w.clipboard = std::make_shared<ClipboardActivity>();
    w.timings.heartbeat = 1h;  // only the first, at the start
    w.direct = direct;
    asio::co_spawn(strand, run_peer_writer(std::move(w)), asio::detached);
    watch->start();
    runner = std::thread([this] { io.run(); });
  }

  // The direct way once the writer has parked.
  DirectWrite::Outcome write_when_parked(const wire::Message& m) {
    for (int i = 0; i < 2000; ++i) {
      const auto r = direct->try_write(m, queue);
      if (r != DirectWrite::Outcome::Shut) return r;
      std::this_thread::sleep_for(1ms);
    }
    return DirectWrite::Outcome::Shut;
  }

  // The next n messages on the far end, heartbeats left out, with the
  // counters of their frames.
  std::vector<std::pair<wire::Message, std::uint32_t>> read(std::size_t n) {
    std::vector<std::pair<wire::Message, std::uint32_t>> out;
    while (out.size() < n) {
      if (auto m = read_encrypted_frame(far_reader, key)) {
        if (!std::holds_alternative<wire::Heartbeat>(*m)) out.emplace_back(*m, *far_reader.last_frame().counter);
        continue;
      }
      auto room = far_reader.prepare(4096);
      std::error_code ec;
      const std::size_t got = far.read_some(asio::buffer(room.data(), room.size()), ec);
      if (ec) break;
      far_reader.commit(got);
    }
    return out;
  }

  ~DirectLink() {
    stop.fire();
    direct->close();
    asio::post(strand, [w = watch] { w->close(); });
    if (runner.joinable()) runner.join();
  }
};

// Every frame read carries a counter above the one before, as the reader
// demands (it skips any other as a replay).
void expect_rising_counters(const std::vector<std::pair<wire::Message, std::uint32_t>>& got) {
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].second, got[i - 1].second) << "frame " << i;
}

TEST(DirectWrite, OpensOnlyWhileNothingCanGoAhead) {
  struct Case {
    const char* name;
    bool opened, queued, taken, closed;
    DirectWrite::Outcome expected;
  };
  const Case cases[] = {
      {"writer parked, queue empty", true, false, false, false, DirectWrite::Outcome::Written},
      {"writer busy", false, false, false, false, DirectWrite::Outcome::Shut},
      {"a message queued ahead", true, true, false, false, DirectWrite::Outcome::Shut},
      // Woken by a key press it has not written yet: the queue is empty
      // again, but the move must not go ahead of the press.
      {"a message taken by the waking writer", true, true, true, false, DirectWrite::Outcome::Shut},
      {"link ending", true, false, false, true, DirectWrite::Outcome::Shut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectLink l;
    if (c.opened) l.direct->open(l.queue_end.taken_count());
    if (c.queued) {
      ASSERT_TRUE(l.queue.try_send(wire::KeyPress{4}).ok());
    }
    if (c.taken) {
      ASSERT_EQ(l.queue_end.try_recv().status, channel::RecvStatus::Item);
    }
    if (c.closed) l.direct->close();
    EXPECT_EQ(l.direct->try_write(direct_move(7), l.queue), c.expected);
    if (c.expected == DirectWrite::Outcome::Written) {
      const auto got = l.read(1);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].first, direct_move(7));
    }
  }
}

TEST(DirectWrite, KeepsOrderAndCountersWithTheWriter) {
  DirectLink l;
  l.start_writer();
  ASSERT_EQ(l.write_when_parked(direct_move(1)), DirectWrite::Outcome::Written);
  ASSERT_TRUE(l.queue.try_send(wire::KeyPress{4}).ok());
  // Taken by the queue while the writer still has the key press to send.
  if (l.direct->try_write(direct_move(2), l.queue) == DirectWrite::Outcome::Shut) {
    ASSERT_TRUE(l.queue.try_send(direct_move(2)).ok());
  }
  ASSERT_EQ(l.write_when_parked(direct_move(3)), DirectWrite::Outcome::Written);
  const auto got = l.read(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, direct_move(1));
  EXPECT_EQ(got[1].first, wire::Message(wire::KeyPress{4}));
  EXPECT_EQ(got[2].first, direct_move(2));
  EXPECT_EQ(got[3].first, direct_move(3));
  expect_rising_counters(got);
}

TEST(DirectWrite, AFullSocketLeavesTheRestToTheWriterAheadOfWhatFollows) {
  DirectLink l;
  l.near->set_option(asio::socket_base::send_buffer_size(4096));
  l.far.set_option(asio::socket_base::receive_buffer_size(4096));
  l.start_writer();
  ASSERT_EQ(l.write_when_parked(direct_move(0)), DirectWrite::Outcome::Written);
  // The far end reads nothing yet, so the socket fills up.
  int sent = 1;
  auto r = DirectWrite::Outcome::Written;
  for (; sent < 200000 && r == DirectWrite::Outcome::Written; ++sent) r = l.direct->try_write(direct_move(sent), l.queue);
  ASSERT_EQ(r, DirectWrite::Outcome::Handed);
  // The writer holds the stream until the rest is out.
  EXPECT_EQ(l.direct->try_write(direct_move(sent), l.queue), DirectWrite::Outcome::Shut);
  ASSERT_TRUE(l.queue.try_send(wire::KeyRelease{4}).ok());
  const auto got = l.read(static_cast<std::size_t>(sent) + 1);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(sent) + 1);
  for (int i = 0; i < sent; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)].first, direct_move(i)) << i;
  EXPECT_EQ(got.back().first, wire::Message(wire::KeyRelease{4}));
  expect_rising_counters(got);
}

}  // namespace
}  // namespace pondrel::peer_link
