#include "clipboard_engine/queued_send.hpp"

#include "engine_fixture.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;

// Each reading is 250 ms after the one before: every send looks as if the
// queue held it that long.
class StallingClock final : public Clock {
 public:
  Instant now() const override { return Instant(std::chrono::milliseconds(250 * ++reads_)); }
  std::int64_t unix_millis() const override { return 0; }

 private:
  mutable int reads_ = 0;
};

TEST(QueuedSend, AFullQueueThatWaits200msIsReportedOnce) {
  struct Case {
    SendKind kind;
    SendProgress progress;
    std::string line;
  };
  const Case cases[] = {
      {SendKind::Text, {5, std::nullopt, 3, 100, 200},
       "INFO  pondrel::clipboard] [clip:text:queue_slow] phase=chunk transfer=5 seq=Some(3) progress=100/200 "
       "elapsed_ms=250"},
      {SendKind::Image, {6, std::nullopt, std::nullopt, 0, 10},
       "WARN  pondrel::clipboard] [clip:image:queue_slow] phase=chunk transfer=6 seq=None progress=0/10 "
       "elapsed_ms=250"},
      {SendKind::File, {7, 9, 1, 1, 2},
       "WARN  pondrel::clipboard] [clip:send:queue_slow] phase=chunk transfer=7 file=9 seq=Some(1) progress=1/2 "
       "elapsed_ms=250"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    StallingClock clock;
    auto [raw, rx] = channel::make_channel<Outgoing>(1);
    OutboundSender tx(std::move(raw));
    EXPECT_TRUE(send_with_queue_watchdog(tx, wire::ClipTextEnd{1}, c.kind, "chunk", c.progress, clock));
    EXPECT_EQ(log.count("queue_slow"), 1u);
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }
}

TEST(QueuedSend, AQuickSendSaysNothingAndAClosedOneSaysSo) {
  CapturedLog log;
  auto [raw, rx] = channel::make_channel<Outgoing>(4);
  OutboundSender tx(std::move(raw));
  EXPECT_TRUE(send_with_queue_watchdog(tx, wire::ClipTextEnd{1}, SendKind::Text, "end", {1, {}, {}, 4, 4}));
  EXPECT_EQ(log.text(), "");
  rx.close();
  EXPECT_FALSE(send_with_queue_watchdog(tx, wire::ClipTextEnd{1}, SendKind::Text, "end", {1, {}, {}, 4, 4}));
  EXPECT_TRUE(log.has("WARN  pondrel::clipboard] [clip:text:queue_closed] phase=end transfer=1 seq=None "
                      "progress=4/4\n"));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
