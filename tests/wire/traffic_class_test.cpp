#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "wire/codec.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::wire {
namespace {

Routed envelope(const Message& inner) {
  return Routed{"o", 1, std::nullopt, 16, std::nullopt, encode_message(inner)};
}
Routed envelope_of_bytes(std::vector<std::uint8_t> payload) {
  return Routed{"o", 1, std::nullopt, 16, std::nullopt, std::move(payload)};
}

TEST(ClassifyMessage, ByVariantSizeAndEnvelope) {
  struct Case {
    std::string_view name;
    Message m;
    TrafficClass cls;
    bool realtime;
    bool low_priority;
  };
  using enum TrafficClass;
  const Case cases[] = {
      {"MouseMove", MouseMove{1, 2}, RealtimeInput, true, false},
      {"InputFocus", InputFocus{"a", 0, 0, std::nullopt}, RealtimeInput, true, false},
      {"KeyRelease", KeyRelease{4}, RealtimeInput, true, false},
      {"Heartbeat", Heartbeat{}, Control, false, false},
      {"ReleaseCursor", ReleaseCursor{}, Control, false, false},
      {"Auth", Auth{}, Control, false, false},
      {"ScreenshotRequest", ScreenshotRequest{1}, Control, false, false},
      {"ClipText at the limit", ClipText{std::string(0x80000, 'a')}, DeferredControl, false, false},
      {"ClipText above it", ClipText{std::string(0x80001, 'a')}, LowPriorityData, false, true},
      // Bytes, not characters: 262145 two-byte characters.
      {"ClipText in bytes", ClipText{[] {
         std::string s;
         for (int i = 0; i < 0x40001; ++i) s += "\xC3\xA9";
         return s;
       }()},
       LowPriorityData, false, true},
      {"ClipTextOffer", ClipTextOffer{1, 2, 3}, DeferredControl, false, false},
      {"ClipFilesCancel", ClipFilesCancel{1, 2}, DeferredControl, false, false},
      {"ClipFilesMoved", ClipFilesMoved{1}, DeferredControl, false, false},
      {"ClipFilesEnd", ClipFilesEnd{1, 2}, LowPriorityData, false, true},
      {"ClipImageEncodedStart", ClipImageEncodedStart{1, 1, 2, 3}, LowPriorityData, false, true},
      {"Routed MouseMove", envelope(MouseMove{1, 2}), RealtimeInput, true, false},
      {"Routed Routed KeyPress", envelope(envelope(KeyPress{4})), RealtimeInput, false, false},
      {"Routed ClipFileChunk", envelope(ClipFileChunk{1, 2, 3, 4, {5}}), LowPriorityData, false, true},
      {"Routed Routed ClipImageChunk", envelope(envelope(ClipImageChunk{1, 2, {}})), LowPriorityData, false, true},
      {"Routed ClipFilesOffer", envelope(ClipFilesOffer{1, {}, false}), DeferredControl, false, false},
      {"Routed empty", envelope_of_bytes({}), Control, false, false},
      {"Routed malformed", envelope_of_bytes({0x14}), Control, false, false},
      {"Routed Routed malformed", envelope(envelope_of_bytes({0x01})), Control, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_message(c.m), c.cls) << c.name;
    EXPECT_EQ(is_realtime_input(c.m), c.realtime) << c.name;
    EXPECT_EQ(is_low_priority_data(c.m), c.low_priority) << c.name;
  }
}

TEST(ClassifyMessage, AnOwnEnvelopeByItsTagAsByItsWholePayload) {
  std::vector<Message> inner{ClipText{std::string(0x80000, 'a')}, ClipText{std::string(0x80001, 'a')},
                             ClipFileChunk{1, 2, 3, 4, {5}}, envelope(MouseMove{1, 2})};
  // Every kind there is, as its default.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (inner.push_back(std::variant_alternative_t<I, Message>{}), ...);
  }(std::make_index_sequence<kMessageVariantCount>{});
  for (const auto& m : inner) {
    for (const Routed& own : {envelope(m), envelope(envelope(m))})
      EXPECT_EQ(classify_envelope(own), classify_message(own)) << message_kind_name(m);
  }
}

TEST(ClassifyMessage, DeeplyNestedEnvelopesNeitherOverflowNorCopy) {
  // 110,000 envelopes around one MouseMove, just under 1 MiB: what one frame
  // can carry. Built from the inside out, each layer's header reversed.
  std::vector<std::uint8_t> rev{0x04, 0x01, 0x01};  // MouseMove(-1, 2), reversed
  for (int i = 0; i < 110000; ++i) {
    std::uint8_t len[10];
    std::size_t n = 0;
    for (std::uint64_t v = rev.size(); ; v >>= 7) {
      len[n++] = static_cast<std::uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v);
      if (v < 0x80) break;
    }
    for (std::size_t k = n; k-- > 0;) rev.push_back(len[k]);
    for (std::uint8_t b : {0x00, 0x10, 0x00, 0x00, 0x00, 0x28}) rev.push_back(b);
  }
  std::reverse(rev.begin(), rev.end());
  ASSERT_LT(rev.size(), 0x100000u);
  auto m = decode_message(rev);
  ASSERT_TRUE(m);
  EXPECT_EQ(classify_message(*m), TrafficClass::RealtimeInput);
  EXPECT_FALSE(is_low_priority_data(*m));
  EXPECT_FALSE(is_realtime_input(*m));
}

TEST(ClassLookups, GiveTheFirstPositionOfEachClass) {
  const std::vector<Message> run{MouseMove{1, 1}, ClipTextChunk{1, 0, {}}, Heartbeat{}};
  EXPECT_EQ(first_of_class(run, TrafficClass::RealtimeInput), 0u);
  EXPECT_EQ(first_of_class(run, TrafficClass::Control), 2u);
  EXPECT_EQ(first_of_class(run, TrafficClass::DeferredControl), std::nullopt);
  EXPECT_EQ(first_of_class(std::vector<Message>{}, TrafficClass::RealtimeInput), std::nullopt);

  struct Queued {
    int id;
    Message m;
  };
  const std::vector<Queued> queued{{1, Heartbeat{}}, {2, ClipTextOffer{}}};
  EXPECT_EQ(first_of_class(queued, TrafficClass::DeferredControl, &Queued::m), 1u);
}

}  // namespace
}  // namespace pondrel::wire
