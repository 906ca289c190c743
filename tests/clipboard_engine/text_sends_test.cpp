// The offering side under requests that come again and again: one sender
// per offer and transfer, a few sender threads at most, and one copy of the
// text however many sends read it.
#include <map>
#include <set>
#include <vector>

#include "clipboard_engine/stream_credit.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log_repeats.hpp"
#include "engine_fixture.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;
using pondrel::testing::wait_until;

constexpr std::uint64_t kOffer = 7;

// An offering machine with one large text on offer. Its outbound channel
// holds a single message, so every sender thread stays inside its stream
// until the test reads: what runs and what waits is then decided by the
// requests alone, not by how fast the threads are.
class TextSendsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = channel::make_channel<Outgoing>(1);
    set_outbound(*shared_, std::move(tx));
    out_ = std::move(rx);
    insert_local_text_offer(*shared_, kOffer, make_offered_text(text_));
  }

  void request(std::uint64_t transfer_id) {
    handle_clipboard_message(*shared_, wire::ClipTextRequest{kOffer, transfer_id}, state_);
  }

  // Holders of the one offered text: the table and every send that runs or waits.
  long text_holders() {
    std::lock_guard lock(shared_->local_text_offers.mutex);
    return shared_->local_text_offers.map.at(kOffer).use_count();
  }

  struct Counts {
    std::size_t running, waiting, served;
    std::uint64_t threads_started;
  };
  Counts counts() {
    auto& s = *shared_->text_sends;
    std::lock_guard lock(s.mutex);
    return {s.running, s.waiting.size(), s.served.size(), s.threads_started};
  }

  // Reads until `ends` streams have ended; the bytes of each transfer, and
  // how many starts each had.
  struct Received {
    std::map<std::uint64_t, std::string> texts;
    std::map<std::uint64_t, int> starts;
  };
  Received drain(std::size_t ends) {
    Received r;
    while (ends > 0) {
      auto out = out_.recv_blocking_for(std::chrono::seconds(10)).item;
      auto m = out ? std::optional<wire::Message>(std::move(out->message)) : std::nullopt;
      if (!m) {
        ADD_FAILURE() << "the senders went quiet with " << ends << " streams unfinished";
        break;
      }
      if (auto* s = std::get_if<wire::ClipTextStart>(&*m)) ++r.starts[s->id];
      if (auto* c = std::get_if<wire::ClipTextChunk>(&*m)) r.texts[c->id].append(c->data.begin(), c->data.end());
      if (std::holds_alternative<wire::ClipTextEnd>(*m)) --ends;
    }
    return r;
  }

  const std::string text_ = std::string(4 * kTextChunkSize + 3, 't');
  std::shared_ptr<ClipboardShared> shared_ = std::make_shared<ClipboardShared>();
  ClipboardEngineState state_;
  channel::Receiver<Outgoing> out_;
};

TEST_F(TextSendsTest, ARequestRepeatedAThousandTimesIsSentOnceFromTheOneText) {
  CapturedLog log;
  log::set_filter(log::Filter::parse("debug"));
  for (int i = 0; i < 1000; ++i) request(42);

  EXPECT_EQ(counts().threads_started, 1u);
  EXPECT_EQ(text_holders(), 2);  // the table and the one running send
  EXPECT_EQ(log.count("[clip:text] request already being served offer=7 transfer=42"), 999u);

  // Another transfer of the same offer is a send of its own, over the same bytes.
  request(43);
  EXPECT_EQ(counts().threads_started, 2u);
  EXPECT_EQ(text_holders(), 3);

  const auto got = drain(2);
  EXPECT_EQ(got.starts, (std::map<std::uint64_t, int>{{42, 1}, {43, 1}}));
  EXPECT_EQ(got.texts.at(42), text_);
  EXPECT_EQ(got.texts.at(43), text_);
  ASSERT_TRUE(wait_until([&] { return counts().running == 0; }));
  EXPECT_EQ(counts().served, 0u);
  EXPECT_EQ(text_holders(), 1);

  // Once its send is over, the same transfer may be asked for again.
  request(42);
  EXPECT_EQ(drain(1).texts.at(42), text_);
}

TEST_F(TextSendsTest, SendsBeyondTheSenderThreadsWaitInLineAndBeyondTheLineAreRefused) {
  CapturedLog log;
  const std::uint64_t admitted = kMaxTextSenders + kMaxWaitingTextSends;
  for (std::uint64_t id = 1; id <= admitted + 1; ++id) request(id);
  request(admitted);  // a repeat of a waiting send is no new request
  // A peer that keeps asking is refused every time, in a few lines.
  for (std::uint64_t id = admitted + 2; id <= admitted + 2000; ++id) request(id);

  const auto c = counts();
  EXPECT_EQ(c.threads_started, kMaxTextSenders);
  EXPECT_EQ(c.running, kMaxTextSenders);
  EXPECT_EQ(c.waiting, kMaxWaitingTextSends);
  EXPECT_EQ(text_holders(), static_cast<long>(1 + admitted));
  EXPECT_EQ(log.count("[clip:text] send waits for a free sender offer=7"), kMaxWaitingTextSends);
  EXPECT_TRUE(log.has(fmt::format("[clip:text] refusing request offer=7 transfer={}: {} sends running and {} waiting",
                                  admitted + 1, kMaxTextSenders, kMaxWaitingTextSends)))
      << log.text();
  EXPECT_GE(log.count("[clip:text] refusing request"), 1u);
  EXPECT_LE(log.count("[clip:text] refusing request"), log::kRepeatBurst);

  // The waiting sends are served by the same threads, each whole and once.
  const auto got = drain(admitted);
  ASSERT_EQ(got.texts.size(), admitted);
  for (const auto& [id, text] : got.texts) {
    EXPECT_EQ(text, text_) << id;
    EXPECT_EQ(got.starts.at(id), 1) << id;
  }
  EXPECT_FALSE(got.texts.contains(admitted + 1));
  EXPECT_FALSE(got.texts.contains(admitted + 2000));
  ASSERT_TRUE(wait_until([&] { return counts().running == 0; }));
  EXPECT_EQ(counts().threads_started, kMaxTextSenders);
  EXPECT_EQ(counts().served, 0u);
  EXPECT_EQ(text_holders(), 1);
}

// On a slow link a stream waits in its peer's lane behind other data (a
// file), and its start may reach the requester after it asked again under
// the same transfer id. While the stream is on its way the repeat is the
// same send, not a second stream; once the stream has left its lane, a
// repeat means it was lost, and it is sent again.
TEST(TextSendsOnTheirWay, ARequestAskedAgainWhileItsStreamWaitsInItsLaneIsNotSentAgain) {
  CapturedLog log;
  log::set_filter(log::Filter::parse("debug"));
  auto shared = std::make_shared<ClipboardShared>();
  ClipboardEngineState state;
  auto credit = std::make_shared<StreamCredit>();
  auto [tx, out] = channel::make_channel<Outgoing>(kClipboardOutboundCapacity);
  set_outbound(*shared, OutboundSender(std::move(tx), credit));
  const std::string text(3 * kTextChunkSize + 5, 'w');
  insert_local_text_offer(*shared, kOffer, make_offered_text(text));
  const PeerId asker{SocketAddr::v4(127, 0, 0, 4, 19877), "asker"};
  const auto request = [&] { handle_clipboard_message(*shared, wire::ClipTextRequest{kOffer, 42}, state, asker); };
  // The router's part: each message taken off the channel and held in the
  // asker's lane, which its slow link has not drained yet.
  std::vector<StreamCredit::Held> lane;
  const auto route_all = [&] {
    int starts = 0;
    for (;;) {
      auto m = out.recv_blocking_for(std::chrono::seconds(5)).item;
      if (!m) return -1;
      starts += std::holds_alternative<wire::ClipTextStart>(m->message);
      const bool end = std::holds_alternative<wire::ClipTextEnd>(m->message);
      lane.push_back(StreamCredit::hold(credit->take(*m), asker.addr));
      if (end) return starts;
    }
  };
  const auto sender_done = [&] {
    return wait_until([&] {
      std::lock_guard lock(shared->text_sends->mutex);
      return shared->text_sends->running == 0;
    });
  };

  request();
  EXPECT_EQ(route_all(), 1);
  ASSERT_TRUE(sender_done());
  request();  // the requester heard nothing yet and asks again
  EXPECT_FALSE(out.recv_blocking_for(std::chrono::milliseconds(100)).item) << "sent twice";
  EXPECT_EQ(log.count("[clip:text] request already being served offer=7 transfer=42"), 1u);

  lane.clear();  // the link took it all
  request();
  EXPECT_EQ(route_all(), 1);
  ASSERT_TRUE(sender_done());
}

// A send that outlives its offer (pushed out by newer ones) still has its
// text: the send holds it, not the table.
TEST_F(TextSendsTest, ASendKeepsItsTextWhenTheOfferLeavesTheTable) {
  request(5);
  for (std::uint64_t id = 100; id < 100 + kLocalTextOfferLimit; ++id)
    insert_local_text_offer(*shared_, id, make_offered_text("newer"));
  {
    std::lock_guard lock(shared_->local_text_offers.mutex);
    ASSERT_FALSE(shared_->local_text_offers.map.contains(kOffer));
  }
  EXPECT_EQ(drain(1).texts.at(5), text_);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
