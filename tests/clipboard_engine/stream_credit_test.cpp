// The credit that holds a stream's sender back, driven the way the outbound
// router drives it: taking messages off the channel and holding copies in
// peers' lanes.
#include "clipboard_engine/stream_credit.hpp"

#include <gtest/gtest.h>

#include <future>

#include "wire/codec.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;

const SocketAddr kLane = SocketAddr::v4(127, 0, 0, 2, 19877);
const SocketAddr kOtherLane = SocketAddr::v4(127, 0, 0, 3, 19877);

const PeerId kAsker{SocketAddr::v4(127, 0, 0, 4, 19877), "asker"};
const PeerId kOtherAsker{SocketAddr::v4(127, 0, 0, 5, 19877), "other-asker"};

Outgoing chunk(std::uint64_t transfer, std::uint32_t seq, std::optional<PeerId> to = std::nullopt) {
  return {wire::ClipFileChunk{transfer, 1, 2, seq, std::vector<std::uint8_t>(1000, 'x')}, std::move(to)};
}
const std::uint64_t kChunk = wire::encoded_message_size(chunk(1, 0).message);

// Admitted, taken off the channel and put in the lane, as the router does.
StreamCredit::Held send(StreamCredit& credit, const Outgoing& m, const SocketAddr& lane) {
  EXPECT_TRUE(credit.admit(m));
  return StreamCredit::hold(credit.take(m), lane);
}

std::future<bool> admit_later(StreamCredit& credit, Outgoing m, const CancelSignal* cancel = nullptr) {
  return std::async(std::launch::async, [&credit, m = std::move(m), cancel] { return credit.admit(m, cancel); });
}

// Two peers that asked under one transfer id get two streams.
TEST(StreamKeys, EachStreamKindIsKeyedByItsTransferAndItsPeerAndNothingElseIsAStream) {
  using Of = StreamKey::Of;
  struct Case {
    Outgoing m;
    std::optional<StreamKey> key;
  };
  const Case cases[] = {
      {{wire::ClipTextStart{7, 10, 1}, std::nullopt}, StreamKey{Of::Text, 7, std::nullopt}},
      {{wire::ClipTextChunk{7, 0, {}}, kAsker}, StreamKey{Of::Text, 7, kAsker}},
      {{wire::ClipTextEnd{7}, kOtherAsker}, StreamKey{Of::Text, 7, kOtherAsker}},
      {{wire::ClipImageEncodedStart{8, 1, 10, 1}, std::nullopt}, StreamKey{Of::Image, 8, std::nullopt}},
      {{wire::ClipImageChunk{8, 0, {}}, kAsker}, StreamKey{Of::Image, 8, kAsker}},
      {{wire::ClipImageEnd{8}, std::nullopt}, StreamKey{Of::Image, 8, std::nullopt}},
      {{wire::ClipFileStart{9, 1, 2, "name", 10, 0}, std::nullopt}, StreamKey{Of::File, 9, std::nullopt}},
      {chunk(9, 0, kAsker), StreamKey{Of::File, 9, kAsker}},
      {{wire::ClipFileEnd{9, 1, 2}, std::nullopt}, StreamKey{Of::File, 9, std::nullopt}},
      {{wire::ClipText{"words"}, std::nullopt}, std::nullopt},
      {{wire::ClipTextOffer{7, 10, 1}, std::nullopt}, std::nullopt},
      {{wire::ClipFilesEnd{1, 9}, kAsker}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_key_of(c.m), c.key) << wire::message_kind_name(c.m.message);
}

// A lane at its bound holds back the streams whose data is in it, and only
// those, until it is down to half its bound.
TEST(StreamCredit, AFullLaneHoldsItsStreamsUntilItIsDownToHalf) {
  auto credit = std::make_shared<StreamCredit>(StreamCreditBounds{4 * kChunk, 1ull << 30});
  std::vector<StreamCredit::Held> in_lane;
  for (std::uint32_t seq = 0; seq < 4; ++seq) in_lane.push_back(send(*credit, chunk(1, seq), kLane));
  EXPECT_EQ(credit->lane_bytes(kLane), 4 * kChunk);

  auto waiting = admit_later(*credit, chunk(1, 4));
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  // Another stream in another lane goes at once.
  auto other = send(*credit, chunk(2, 0), kOtherLane);

  in_lane[0] = {};
  in_lane[1] = {};  // half its bound: still held
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  in_lane[2] = {};
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(credit->lane_bytes(kLane), kChunk);
  EXPECT_EQ(credit->streams(), 2u);
}

// A stream's data that the router has not taken yet is bounded too; a
// cancel or the close ends a wait, and after the close nothing is admitted
// but what is not stream data.
TEST(StreamCredit, DataOnTheWayIsBoundedAndACancelOrTheCloseEndsTheWait) {
  auto credit = std::make_shared<StreamCredit>(StreamCreditBounds{1ull << 30, 2 * kChunk});
  ASSERT_TRUE(credit->admit(chunk(1, 0)));
  ASSERT_TRUE(credit->admit(chunk(1, 1)));
  auto waiting = admit_later(*credit, chunk(1, 2));
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  {
    auto taken = credit->take(chunk(1, 0));  // the router takes it and drops it
  }
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  CancelSignal cancel;
  auto canceled = admit_later(*credit, chunk(1, 3), &cancel);
  auto closed = admit_later(*credit, chunk(1, 4));
  EXPECT_EQ(canceled.wait_for(20ms), std::future_status::timeout);
  cancel.fire();
  ASSERT_EQ(canceled.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(canceled.get());
  EXPECT_EQ(closed.wait_for(20ms), std::future_status::timeout);
  credit->close();
  ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(closed.get());
  EXPECT_FALSE(credit->admit(chunk(3, 0)));
  EXPECT_TRUE(credit->admit({wire::ClipText{"not a stream"}, std::nullopt}));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
