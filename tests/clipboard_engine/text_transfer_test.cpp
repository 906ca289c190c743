#include "clipboard_engine/text_transfer.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "clipboard/image_format.hpp"
#include "clipboard_engine/poll.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;

// The offering machine: its own shared handles and outbound channel. The
// fixture's engine is the receiving machine; pump() carries each side's
// messages to the other, through a hook that may damage them on the way.
class TextTransferTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto [tx, rx] = channel::make_channel<Outgoing>(256);
    set_outbound(*offerer_, tx);
    offerer_sender_ = std::move(tx);
    offerer_out_ = std::move(rx);
  }

  using Hook = std::function<void(wire::Message&)>;

  // Runs until the receiver has handled an end message and asked for nothing
  // more. Returns the transfer ids the receiver requested.
  std::vector<std::uint64_t> pump(const Hook& to_receiver = {}) {
    std::vector<std::uint64_t> requested;
    for (;;) {
      while (auto out = outbound_.try_recv().item) {
        if (auto* r = std::get_if<wire::ClipTextRequest>(&out->message)) requested.push_back(r->transfer_id);
        handle_clipboard_message(*offerer_, out->message, offerer_state_);
      }
      auto out = offerer_out_.recv_blocking_for(std::chrono::seconds(5)).item;
      if (!out) {
        ADD_FAILURE() << "the offering side went quiet";
        return requested;
      }
      wire::Message& m = out->message;
      if (to_receiver) to_receiver(m);
      const bool end = std::holds_alternative<wire::ClipTextEnd>(m);
      handle(m);
      if (end && outbound_.size() == 0) return requested;
    }
  }

  void offer(const std::string& text) {
    ASSERT_EQ(publish_local_text(offerer_sender_, *offerer_, text), TextPublish::Offered);
  }
  // A peer of the test at 127.0.0.n.
  static PeerId peer(std::uint8_t n, std::string device) {
    return {SocketAddr::v4(127, 0, 0, n, 19877), std::move(device)};
  }

  std::shared_ptr<ClipboardShared> offerer_ = std::make_shared<ClipboardShared>();
  ClipboardEngineState offerer_state_;
  OutboundSender offerer_sender_;
  channel::Receiver<Outgoing> offerer_out_;
};

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string s;
  while (s.size() + unit.size() <= bytes) s += unit;
  s.append(bytes - s.size(), 'x');
  return s;
}

TEST_F(TextTransferTest, SmallTextsTravelWholeAndLargeOnesAreOffered) {
  struct Case {
    std::size_t size;
    bool whole;
  };
  for (const Case c : {Case{0, true}, Case{kSmallTextLimit, true}, Case{kSmallTextLimit + 1, false}}) {
    const std::string text(c.size, 'a');
    const auto outcome = publish_local_text(offerer_sender_, *offerer_, text);
    auto m = testing::try_message(offerer_out_);
    ASSERT_TRUE(m) << c.size;
    if (c.whole) {
      EXPECT_EQ(outcome, TextPublish::SentWhole);
      ASSERT_TRUE(std::holds_alternative<wire::ClipText>(*m)) << c.size;
      EXPECT_EQ(std::get<wire::ClipText>(*m).data, text);
    } else {
      EXPECT_EQ(outcome, TextPublish::Offered);
      ASSERT_TRUE(std::holds_alternative<wire::ClipTextOffer>(*m)) << c.size;
      const auto& o = std::get<wire::ClipTextOffer>(*m);
      EXPECT_EQ(o.size, text.size());
      EXPECT_EQ(o.checksum, fnv1a_64(text));
      std::lock_guard lock(offerer_->local_text_offers.mutex);
      EXPECT_EQ(offerer_->local_text_offers.map.at(o.offer_id)->text, text);
    }
  }
}

TEST_F(TextTransferTest, LargeTextWithCharactersSplitAcrossChunksArrivesIntact) {
  CapturedLog log;
  // Three-byte and four-byte characters never line up with 16 KiB chunks.
  const std::string text = repeated("€😀a", 3 * kTextChunkSize + kSmallTextLimit);
  offer(text);
  std::size_t chunks = 0;
  auto requested = pump([&](wire::Message& m) { chunks += std::holds_alternative<wire::ClipTextChunk>(m); });
  EXPECT_EQ(requested.size(), 1u);
  EXPECT_EQ(chunks, (text.size() + kTextChunkSize - 1) / kTextChunkSize);
  EXPECT_EQ(pasteboard_text(), text);
  EXPECT_TRUE(log.has("[clip:text] recv_end transfer="));
  std::lock_guard lock(shared_->text_requests.mutex);
  EXPECT_TRUE(shared_->text_requests.map.empty());
  // The applied text is remembered as remote, so the poll does not offer it back.
  EXPECT_TRUE(shared_->echo.remote_applied.load());
}

// A large text is fetched at once and written when its last chunk is in.
// Whatever came onto the clipboard meanwhile is newer and stays: a short
// text (on the link it overtakes the chunks), another offer, the user's own
// copy. With nothing newer the text is written, also after a retry.
TEST_F(TextTransferTest, ATextThatEndsAfterNewerContentLeavesTheNewerOnTheClipboard) {
  const std::string large = repeated("l", kSmallTextLimit + 2 * kTextChunkSize);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, large},
      {"a peer's short text", [&] { handle(wire::ClipText{"newer"}); }, "newer"},
      {"an image offer", [&] { handle(wire::ClipImageOffer{991, {clipboard::kFormatPng}}); }, std::nullopt},
      {"the user's copy",
       [&] {
         copy_text("mine");
         // The poll's first pass after a remote write only notes it.
         PublishState poll;
         for (int pass = 0; pass < 2; ++pass) poll_pass(*shared_, sender_, poll);
         EXPECT_EQ(expect_sent<wire::ClipText>().data, "mine");
       },
       "mine"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    handle(wire::ClipText{"before"});
    offer(large);
    bool once = false;
    pump([&](wire::Message& m) {
      if (!std::holds_alternative<wire::ClipTextEnd>(m) || once) return;
      once = true;
      c.meanwhile();
    });
    if (c.expected) EXPECT_EQ(pasteboard_text(), c.expected) << c.name;
    else EXPECT_NE(pasteboard_text(), std::optional<std::string>(large)) << c.name;
    EXPECT_EQ(log.has("[clip:text] recv_end transfer="), true) << c.name;
    EXPECT_EQ(log.has("superseded"), c.expected != large) << c.name;
    std::lock_guard lock(shared_->text_requests.mutex);
    EXPECT_TRUE(shared_->text_requests.map.empty()) << c.name;
  }
}

// The user copies while a peer's large text streams in, and the text ends
// before the poll has looked at the copy (it looks every 350 ms): whatever
// the copy is, it stays on the pasteboard, and the poll's next look offers
// it. With nothing copied, the text is written.
TEST_F(TextTransferTest, ATextThatEndsBeforeThePollSawTheUsersCopyLeavesTheCopyToBeOffered) {
  const std::string large = repeated("l", kSmallTextLimit + 2 * kTextChunkSize);
  pondrel::testing::TempDir folder{"copied"};
  const auto notes = folder.path() / "notes.txt";
  std::ofstream(notes) << "notes";
  const auto copy_item = [](std::string_view type, std::string_view data) {
    platform::PasteboardItem item;
    item.set_string(type, data);
    std::vector<platform::PasteboardItem> items;
    items.push_back(std::move(item));
    ASSERT_TRUE(platform::general_pasteboard()->clear_and_write(std::move(items)));
  };
  struct Case {
    const char* name;
    std::function<void()> copy;
    std::function<bool(const wire::Message&)> offered;  // null: nothing copied
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, nullptr},
      {"a text", [&] { copy_text("mine"); },
       [](const wire::Message& m) {
         const auto* text = std::get_if<wire::ClipText>(&m);
         return text != nullptr && text->data == "mine";
       }},
      {"an image", [&] { copy_item("public.png", "png bytes"); },
       [](const wire::Message& m) {
         const auto* offer = std::get_if<wire::ClipImageOffer>(&m);
         return offer != nullptr && offer->formats == std::vector<std::uint8_t>{clipboard::kFormatPng};
       }},
      {"files", [&] { copy_item(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(notes.string())); },
       [](const wire::Message& m) {
         const auto* offer = std::get_if<wire::ClipFilesOffer>(&m);
         return offer != nullptr && offer->files.size() == 1 && offer->files[0].name == "notes.txt";
       }},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    handle(wire::ClipText{"before"});
    // The poll has looked at that (its first pass after a remote write only
    // notes the write).
    PublishState poll;
    for (int pass = 0; pass < 2; ++pass) poll_pass(*shared_, sender_, poll);
    ASSERT_TRUE(nothing_sent()) << c.name;
    offer(large);
    std::int64_t copied = -1;
    pump([&](wire::Message& m) {
      if (!std::holds_alternative<wire::ClipTextEnd>(m) || copied >= 0) return;
      c.copy();
      copied = change_count();
    });
    EXPECT_TRUE(log.has("[clip:text] recv_end transfer=")) << c.name;
    poll_pass(*shared_, sender_, poll);
    if (!c.offered) {
      EXPECT_EQ(pasteboard_text(), large) << c.name;
      EXPECT_FALSE(log.has("superseded")) << c.name;
      continue;
    }
    EXPECT_EQ(change_count(), copied) << c.name << ": the copy was written over";
    EXPECT_TRUE(log.has("superseded: the pasteboard changed since it was last looked at")) << c.name << log.text();
    const auto sent = next_sent(std::chrono::milliseconds(100));
    EXPECT_TRUE(sent && c.offered(*sent)) << c.name << ": the copy was not offered at the poll's next look";
  }
}

TEST_F(TextTransferTest, ChunksAreCutAt16KiBAndMayArriveOutOfOrder) {
  const std::string text = repeated("é", kTextChunkSize + 1);
  ASSERT_TRUE(send_text_stream(offerer_sender_, text, 77));
  std::vector<wire::Message> stream;
  while (auto m = testing::try_message(offerer_out_)) stream.push_back(std::move(*m));
  ASSERT_EQ(stream.size(), 4u);
  const auto& first = std::get<wire::ClipTextChunk>(stream[1]);
  const auto& second = std::get<wire::ClipTextChunk>(stream[2]);
  EXPECT_EQ(first.seq, 0u);
  EXPECT_EQ(first.data.size(), kTextChunkSize);
  EXPECT_EQ(second.seq, 1u);
  EXPECT_EQ(second.data.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextEnd>(stream[3]));

  // A start for a transfer this machine never asked for is still accepted.
  std::swap(stream[1], stream[2]);
  for (const auto& m : stream) handle(m);
  EXPECT_EQ(pasteboard_text(), text);
}

// The receiver appends chunks as they come and checksums them on the way;
// one that comes behind a later seq is put back in its place at the end.
// Sizes around the chunk boundaries, in the sender's order and in orders a
// relaying peer could make of it.
TEST_F(TextTransferTest, TextsAroundChunkBoundariesArriveWholeInAnyOrder) {
  enum class Order { AsSent, Reversed, LastFirst, PairsSwapped };
  const std::size_t sizes[] = {5, kTextChunkSize - 1, kTextChunkSize, kTextChunkSize + 1, 2 * kTextChunkSize,
                               2 * kTextChunkSize + 1, 5 * kTextChunkSize + 7};
  std::uint64_t transfer = 500;
  for (const std::size_t size : sizes) {
    for (const Order order : {Order::AsSent, Order::Reversed, Order::LastFirst, Order::PairsSwapped}) {
      // A text of its own per case, so a case that fails leaves another on the pasteboard.
      constexpr std::string_view kUnits[] = {"\xE2\x82\xAC" "a", "a" "\xE2\x82\xAC", "b" "\xE2\x82\xAC",
                                             "\xE2\x82\xAC" "b"};
      const std::string text = repeated(kUnits[static_cast<int>(order)], size);
      ASSERT_TRUE(send_text_stream(offerer_sender_, text, ++transfer));
      std::vector<wire::Message> stream;
      while (auto m = testing::try_message(offerer_out_)) stream.push_back(std::move(*m));
      ASSERT_GE(stream.size(), 3u);
      const auto first = stream.begin() + 1, last = stream.end() - 1;  // the chunks
      switch (order) {
        case Order::AsSent: break;
        case Order::Reversed: std::reverse(first, last); break;
        case Order::LastFirst: std::rotate(first, last - 1, last); break;
        case Order::PairsSwapped:
          for (auto it = first; last - it >= 2; it += 2) std::iter_swap(it, it + 1);
          break;
      }
      for (const auto& m : stream) handle(m);
      EXPECT_EQ(pasteboard_text(), text) << size << " order " << static_cast<int>(order);
    }
  }
}

// The receiver checks UTF-8 chunk by chunk; a character cut by a chunk's end
// is checked with the next chunk, and a bad byte at either end is found.
TEST_F(TextTransferTest, Utf8IsCheckedAcrossChunkEnds) {
  struct Case {
    std::string name;
    std::size_t at;           // where the bytes go
    std::string bytes;
    std::optional<std::size_t> bad_from;  // the reported index, when refused
  };
  const std::size_t size = 2 * kTextChunkSize + 10;
  const Case cases[] = {
      {"character split over two chunks", kTextChunkSize - 1, "\xE2\x82\xAC", std::nullopt},
      {"character ending a chunk", kTextChunkSize - 3, "\xE2\x82\xAC", std::nullopt},
      {"lead byte ending a chunk, none after", kTextChunkSize - 1, "\xE2", kTextChunkSize - 1},
      {"stray byte ending a chunk", kTextChunkSize - 1, "\x80", kTextChunkSize - 1},
      {"character cut off by the end", size - 1, "\xC3", size - 1},
      {"bad byte in the middle", kTextChunkSize + 7, "\xFF", kTextChunkSize + 7},
  };
  std::uint64_t transfer = 900;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    copy_text("before");
    looked();
    std::string text(size, 'a');
    text.replace(c.at, c.bytes.size(), c.bytes);
    ASSERT_EQ(text.size(), size);
    handle(wire::ClipTextStart{++transfer, size, fnv1a_64(text)});
    for (std::uint32_t seq = 0; seq * kTextChunkSize < size; ++seq) {
      const std::string piece = text.substr(seq * kTextChunkSize, kTextChunkSize);
      handle(wire::ClipTextChunk{transfer, seq, std::vector<std::uint8_t>(piece.begin(), piece.end())});
    }
    handle(wire::ClipTextEnd{transfer});
    if (c.bad_from) {
      EXPECT_TRUE(log.has(fmt::format("[clip:text] invalid utf8 transfer={}: invalid utf-8 from index {}", transfer,
                                      *c.bad_from)));
      EXPECT_EQ(pasteboard_text(), "before");
    } else {
      EXPECT_EQ(pasteboard_text(), text);
    }
  }
}

TEST_F(TextTransferTest, DamagedTransfersAreRetriedThreeTimesThenGivenUp) {
  struct Case {
    std::string name;
    std::string reason;
    Hook damage;
  };
  const auto damage_chunk = [](auto&& f) {
    return [f](wire::Message& m) {
      if (auto* c = std::get_if<wire::ClipTextChunk>(&m); c && c->seq == 1) f(*c);
    };
  };
  const std::string text = repeated("ab", kSmallTextLimit + 3 * kTextChunkSize);
  const Case cases[] = {
      {"flipped byte", "checksum or size mismatch", damage_chunk([](auto& c) { c.data[5] ^= 0x20; })},
      {"lost bytes", "checksum or size mismatch", damage_chunk([](auto& c) { c.data.resize(100); })},
      {"extra bytes", "checksum or size mismatch", damage_chunk([](auto& c) { c.data.push_back('z'); })},
      // Bytes that are not UTF-8, sent with a checksum that fits them.
      {"not utf-8", "invalid utf8", [](wire::Message& m) {
         static std::uint64_t checksum = 0;
         if (checksum == 0) {
           std::string bad = repeated("ab", kSmallTextLimit + 3 * kTextChunkSize);
           bad[kTextChunkSize + 5] = '\xff';
           checksum = fnv1a_64(bad);
         }
         if (auto* s = std::get_if<wire::ClipTextStart>(&m)) s->checksum = checksum;
         if (auto* c = std::get_if<wire::ClipTextChunk>(&m); c && c->seq == 1) c->data[5] = 0xff;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    copy_text("before");
    offer(text);
    auto requested = pump(c.damage);
    ASSERT_EQ(requested.size(), 4u);
    EXPECT_EQ(std::set<std::uint64_t>(requested.begin(), requested.end()).size(), 4u);
    EXPECT_EQ(log.count("[clip:text] retry offer="), 3u);
    EXPECT_TRUE(log.has("retry=3/3 reason=" + c.reason));
    EXPECT_TRUE(log.has(fmt::format("[clip:text] failed offer=") ));
    EXPECT_TRUE(log.has(fmt::format("transfer={} after 3 retries reason={}", requested.back(), c.reason)));
    EXPECT_EQ(pasteboard_text(), "before");
    std::lock_guard lock(shared_->text_requests.mutex);
    EXPECT_TRUE(shared_->text_requests.map.empty());
  }
}

TEST_F(TextTransferTest, OneDamagedAttemptIsRepairedByTheRetry) {
  const std::string text = repeated("xyz", kSmallTextLimit + 5);
  offer(text);
  bool damaged = false;
  auto requested = pump([&](wire::Message& m) {
    if (auto* c = std::get_if<wire::ClipTextChunk>(&m); c && !damaged) {
      c->data[0] ^= 1;
      damaged = true;
    }
  });
  EXPECT_EQ(requested.size(), 2u);
  EXPECT_EQ(pasteboard_text(), text);
}

TEST_F(TextTransferTest, AnnouncedSizesAboveTheBoundAreRefused) {
  CapturedLog log;
  handle(wire::ClipTextOffer{5, kMaxIncomingTextBytes + 1, 0});
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has("[clip:text] refusing text offer=5 size=536870913 above limit=536870912"));

  // A start that claims too much keeps no record: its chunks are not buffered.
  handle(wire::ClipTextOffer{6, 1000, 0});
  const auto request = expect_sent<wire::ClipTextRequest>();
  handle(wire::ClipTextStart{request.transfer_id, kMaxIncomingTextBytes + 1, 0});
  EXPECT_TRUE(log.has(fmt::format("[clip:text] refusing transfer={} offer=6", request.transfer_id)));
  handle(wire::ClipTextChunk{request.transfer_id, 0, std::vector<std::uint8_t>(100, 'a')});
  {
    std::lock_guard lock(shared_->text_streams.mutex);
    EXPECT_TRUE(shared_->text_streams.map.empty());
  }
  std::lock_guard lock(shared_->text_requests.mutex);
  EXPECT_TRUE(shared_->text_requests.map.empty());
}

TEST_F(TextTransferTest, ChunksBeyondTheAnnouncedSizeAreNotKept) {
  handle(wire::ClipTextStart{9, 10, fnv1a_64("0123456789")});
  for (int i = 0; i < 100; ++i) handle(wire::ClipTextChunk{9, 0, std::vector<std::uint8_t>(10, 'a')});
  std::lock_guard lock(shared_->text_streams.mutex);
  const auto& in = shared_->text_streams.map.at(9);
  EXPECT_EQ(in.stored, 10u);
  EXPECT_EQ(in.received, 1000u);
  EXPECT_EQ(in.kept_chunks(), 1u);
}

// A peer may start streams unasked and feed them empty chunks: it gets a
// few open streams, all peers together a few more, a start again under an
// open id only replaces that stream, and empty chunks keep nothing and
// keep no stream open.
TEST_F(TextTransferTest, OpenStreamsAreBoundedPerPeerAndInAllAndEmptyChunksKeepNothing) {
  using namespace std::chrono_literals;
  ManualClock clock;
  shared_->clock = &clock;
  const auto peer = [](std::uint8_t n) {
    return PeerId{SocketAddr::v4(127, 0, 0, n, 19877), "dev-" + std::to_string(n)};
  };
  const auto start = [&](std::uint8_t from, std::uint64_t id) {
    handle_clipboard_message(*shared_, wire::ClipTextStart{id, 1000, 1}, state_, peer(from));
  };
  const auto open = [&] {
    std::lock_guard lock(shared_->text_streams.mutex);
    std::set<std::uint64_t> ids;
    for (const auto& [id, in] : shared_->text_streams.map) ids.insert(id);
    return ids;
  };
  CapturedLog log;
  for (std::uint64_t id = 1; id <= kMaxIncomingTextStreamsPerPeer + 2; ++id) start(2, id);
  EXPECT_EQ(open().size(), kMaxIncomingTextStreamsPerPeer);
  EXPECT_FALSE(open().contains(kMaxIncomingTextStreamsPerPeer + 1));
  EXPECT_TRUE(log.has(fmt::format("[clip:text] refusing transfer={} offer=0: {} streams open, {} from this peer",
                                  kMaxIncomingTextStreamsPerPeer + 1, kMaxIncomingTextStreamsPerPeer,
                                  kMaxIncomingTextStreamsPerPeer)))
      << log.text();
  start(2, 1);  // the same id again: replaces, not refused
  EXPECT_EQ(open().size(), kMaxIncomingTextStreamsPerPeer);

  std::uint64_t id = 100;
  for (std::uint8_t p = 3; open().size() < kMaxIncomingTextStreams; ++p) start(p, id++);
  start(200, id);
  EXPECT_EQ(open().size(), kMaxIncomingTextStreams);
  EXPECT_FALSE(open().contains(id));

  for (int i = 0; i < 1000; ++i) handle(wire::ClipTextChunk{1, static_cast<std::uint32_t>(i), {}});
  {
    std::lock_guard lock(shared_->text_streams.mutex);
    EXPECT_EQ(shared_->text_streams.map.at(1).kept_chunks(), 0u);
  }
  clock.advance(kTextStreamIdleLimit / 2);
  handle(wire::ClipTextChunk{1, 0, {}});
  clock.advance(kTextStreamIdleLimit / 2 + 1ms);
  expire_text_transfers(*shared_);
  EXPECT_TRUE(open().empty());
  start(200, id);
  EXPECT_TRUE(open().contains(id));
}

// Each offer is asked for at once; a peer that offers again and again keeps
// only its newest requests awaiting their starts, and another peer's stay.
TEST_F(TextTransferTest, APeerKeepsItsNewestRequestsAwaitingTheirStarts) {
  using namespace std::chrono_literals;
  ManualClock clock;
  shared_->clock = &clock;
  const PeerId a = peer(2, "dev-a"), b = peer(3, "dev-b");
  const auto offer = [&](const PeerId& from, std::uint64_t offer_id) {
    clock.advance(1ms);
    handle_clipboard_message(*shared_, wire::ClipTextOffer{offer_id, 600000, 1}, state_, from);
    return expect_sent<wire::ClipTextRequest>().transfer_id;
  };
  const auto awaited = [&] {
    std::lock_guard lock(shared_->text_requests.mutex);
    std::set<std::uint64_t> offers;
    for (const auto& [id, r] : shared_->text_requests.map) offers.insert(r.offer_id);
    return offers;
  };
  const auto from_b = offer(b, 1);
  std::set<std::uint64_t> newest_of_a;
  for (std::uint64_t o = 100; o < 100 + 3 * kMaxTextRequestsPerPeer; ++o) {
    offer(a, o);
    if (o >= 100 + 2 * kMaxTextRequestsPerPeer) newest_of_a.insert(o);
  }
  newest_of_a.insert(1);
  EXPECT_EQ(awaited(), newest_of_a);

  // B's request was left alone: its text arrives whole (and stays off the
  // clipboard, since A's offers came after it).
  CapturedLog log;
  const std::string text = "from b";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  handle(wire::ClipTextStart{from_b, bytes.size(), fnv1a_64(bytes)});
  handle(wire::ClipTextChunk{from_b, 0, bytes});
  handle(wire::ClipTextEnd{from_b});
  EXPECT_TRUE(log.has(fmt::format("[clip:text] recv_end transfer={} superseded", from_b))) << log.text();
}

// A request for an offer this machine no longer holds is refused in so many
// words; without an outbound channel nothing goes anywhere.
TEST_F(TextTransferTest, RequestsWithoutAnOutboundChannelSendNothingAndForAnUnknownOfferAreRefused) {
  CapturedLog log;
  handle(wire::ClipTextRequest{404, 1});
  EXPECT_TRUE(log.has("[clip:text] request for unknown text offer=404 transfer=1"));
  EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{404, 1}));
  EXPECT_TRUE(nothing_sent());

  release_outbound(*shared_);
  handle(wire::ClipTextOffer{12, 600000, 1});
  EXPECT_TRUE(log.has("[clip:text] cannot request offer=12: outbound channel missing"));
  {
    std::lock_guard lock(shared_->text_requests.mutex);
    ASSERT_EQ(shared_->text_requests.map.size(), 1u);
    EXPECT_EQ(shared_->text_requests.map.begin()->second.offer_id, 12u);
  }
  handle(wire::ClipTextRequest{12, 2});
  EXPECT_TRUE(log.has("[clip:text] cannot send offer=12: outbound channel missing"));
}

// The offerer no longer holds the offer when the request comes: it says so,
// and the request ends at once, asked neither again nor later. The same
// refusal from another peer refuses nothing.
TEST_F(TextTransferTest, ARequestTheOffererRefusesEndsAtOnce) {
  using namespace std::chrono_literals;
  ManualClock clock;
  shared_->clock = &clock;
  const PeerId offerer = peer(2, "offerer"), receiver = peer(3, "receiver"), other = peer(4, "other");
  const auto requests = [&] {
    std::lock_guard lock(shared_->text_requests.mutex);
    return shared_->text_requests.map.size();
  };
  offer(repeated("gone", kSmallTextLimit + 1));
  auto offered = testing::try_message(offerer_out_);
  ASSERT_TRUE(offered);
  {
    std::lock_guard lock(offerer_->local_text_offers.mutex);
    offerer_->local_text_offers.map.clear();  // sixteen newer offers pushed it out
  }
  CapturedLog log;
  handle_clipboard_message(*shared_, *offered, state_, offerer);
  auto request = next_sent();
  ASSERT_TRUE(request);
  const auto transfer = std::get<wire::ClipTextRequest>(*request).transfer_id;
  handle_clipboard_message(*offerer_, *request, offerer_state_, receiver);
  auto refusal = offerer_out_.recv_blocking_for(std::chrono::seconds(5)).item;
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->to, receiver);
  ASSERT_TRUE(std::holds_alternative<wire::ClipFilesCancel>(refusal->message));

  handle_clipboard_message(*shared_, refusal->message, state_, other);
  EXPECT_EQ(requests(), 1u) << "another peer refused it";
  handle_clipboard_message(*shared_, refusal->message, state_, offerer);
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(log.has(fmt::format("[clip:text] failed offer={} transfer={} reason=refused by its offerer",
                                  std::get<wire::ClipTextOffer>(*offered).offer_id, transfer)))
      << log.text();
  clock.advance(kTextRequestStartLimit * 4);
  expire_text_transfers(*shared_);
  EXPECT_TRUE(nothing_sent());
}

TEST_F(TextTransferTest, LocalOffersKeepTheSixteenNewest) {
  for (std::uint64_t id = 1; id <= 17; ++id) insert_local_text_offer(*shared_, id, make_offered_text("t"));
  std::lock_guard lock(shared_->local_text_offers.mutex);
  EXPECT_EQ(shared_->local_text_offers.map.size(), 16u);
  EXPECT_FALSE(shared_->local_text_offers.map.contains(1));
  EXPECT_TRUE(shared_->local_text_offers.map.contains(17));
}

// Measured on the record's clock: a request whose transfer never starts is
// asked again under its own id until its offer has had its retries, then
// given up; a stream that falls silent is dropped and its offer asked for
// again under a new id, as a damaged one is; a stream that keeps moving
// stays.
TEST_F(TextTransferTest, UnansweredRequestsAreAskedAgainAndStalledStreamsRetriedUntilGivenUp) {
  using namespace std::chrono_literals;
  ManualClock clock;
  shared_->clock = &clock;
  CapturedLog log;
  const auto streams = [&] {
    std::lock_guard lock(shared_->text_streams.mutex);
    std::set<std::uint64_t> ids;
    for (const auto& [id, in] : shared_->text_streams.map) ids.insert(id);
    return ids;
  };
  const auto requests_of = [&](std::uint64_t offer) {
    std::lock_guard lock(shared_->text_requests.mutex);
    std::set<std::uint64_t> ids;
    for (const auto& [id, r] : shared_->text_requests.map)
      if (r.offer_id == offer) ids.insert(id);
    return ids;
  };
  // What went out since the last look, each request as (offer, transfer).
  const auto sent = [&] {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    while (auto m = next_sent(std::chrono::milliseconds(20)))
      if (auto* r = std::get_if<wire::ClipTextRequest>(&*m)) out.emplace_back(r->offer_id, r->transfer_id);
    return out;
  };
  // A stream that keeps moving; every clipboard message sweeps.
  const auto later = [&](std::chrono::nanoseconds by) {
    clock.advance(by);
    handle(wire::ClipTextChunk{90, 0, {'x'}});
  };
  const std::string text = "late but whole";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());

  handle(wire::ClipTextOffer{1, 600000, 1});  // never answered
  const auto unanswered = expect_sent<wire::ClipTextRequest>().transfer_id;
  handle(wire::ClipTextOffer{2, 600000, 1});  // starts, then falls silent
  const auto stalling = expect_sent<wire::ClipTextRequest>().transfer_id;
  handle(wire::ClipTextStart{stalling, 600000, 1});
  handle(wire::ClipTextChunk{stalling, 0, std::vector<std::uint8_t>(1000, 'a')});
  handle(wire::ClipTextStart{90, 600000, 1});  // unrequested, keeps moving
  handle(wire::ClipTextStart{91, 600000, 1});  // unrequested, never a chunk

  later(kTextRequestStartLimit);
  EXPECT_TRUE(sent().empty()) << "a request exactly at the limit is not asked again";
  later(1ms);
  EXPECT_EQ(sent(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, unanswered}}));
  EXPECT_TRUE(log.has(fmt::format(
      "[clip:text] request unanswered, asking again offer=1 transfer={} retry=1/3 waited_ms=30001", unanswered)))
      << log.text();
  EXPECT_EQ(requests_of(1), (std::set<std::uint64_t>{unanswered}));

  later(kTextStreamIdleLimit - kTextRequestStartLimit);
  EXPECT_EQ(streams(), (std::set<std::uint64_t>{90}));
  EXPECT_TRUE(log.has(fmt::format("[clip:text] dropping stalled transfer={} offer=2 received=1000/600000 idle_ms=60001",
                                  stalling)))
      << log.text();
  EXPECT_TRUE(log.has("[clip:text] dropping stalled transfer=91 offer=0 received=0/600000 idle_ms=60001"));
  const auto again = sent();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].first, 2u);
  EXPECT_NE(again[0].second, stalling);
  EXPECT_EQ(requests_of(2), (std::set<std::uint64_t>{again[0].second}));
  EXPECT_TRUE(log.has(fmt::format("[clip:text] retry offer=2 old_transfer={} new_transfer={} retry=1/3 reason=stalled",
                                  stalling, again[0].second)));

  // Three asks in all after the first, then the offer is given up.
  std::size_t asked_again = 1;
  while (!requests_of(1).empty() && asked_again < 10) {
    later(kTextRequestStartLimit + 1ms);
    for (const auto& [offer, transfer] : sent())
      if (offer == 1) {
        EXPECT_EQ(transfer, unanswered);
        ++asked_again;
      }
  }
  EXPECT_EQ(asked_again, std::size_t{kTextRetryLimit});
  EXPECT_TRUE(
      log.has(fmt::format("[clip:text] failed offer=1 transfer={} after 3 retries reason=no answer", unanswered)))
      << log.text();
  EXPECT_EQ(streams(), (std::set<std::uint64_t>{90}));

  // A start that comes after all is still taken, but offer 2 came after
  // offer 1: the late text does not replace it.
  handle(wire::ClipText{"before the late text"});
  handle(wire::ClipTextStart{unanswered, bytes.size(), fnv1a_64(bytes)});
  handle(wire::ClipTextChunk{unanswered, 0, bytes});
  handle(wire::ClipTextEnd{unanswered});
  EXPECT_EQ(pasteboard_text(), "before the late text");
  EXPECT_TRUE(log.has(fmt::format("[clip:text] late start transfer={} offer=1: its request was given up", unanswered)));
  EXPECT_TRUE(log.has(fmt::format("[clip:text] recv_end transfer={} superseded", unanswered)));
}

// A start may come late: after its request was answered by an earlier
// stream (the offerer sent it twice), or after the request was given up.
// A repeat is dropped; a late answer, or a start never asked for, is written
// only while nothing newer came since its offer (or its start). It never
// replaces newer content.
TEST_F(TextTransferTest, ALateAnswerNeverReplacesNewerContent) {
  using namespace std::chrono_literals;
  ManualClock clock;
  shared_->clock = &clock;
  const std::string late = "the late text";
  const std::vector<std::uint8_t> bytes(late.begin(), late.end());
  std::uint64_t offer = 300;
  const auto stream = [&](std::uint64_t transfer, const std::function<void()>& midway = [] {}) {
    handle(wire::ClipTextStart{transfer, bytes.size(), fnv1a_64(bytes)});
    midway();
    handle(wire::ClipTextChunk{transfer, 0, bytes});
    handle(wire::ClipTextEnd{transfer});
  };
  // A peer's offer, and this machine's request of it.
  const auto requested = [&] {
    handle(wire::ClipTextOffer{++offer, bytes.size(), fnv1a_64(bytes)});
    return expect_sent<wire::ClipTextRequest>().transfer_id;
  };
  const auto give_up = [&] {
    for (int ask = 0; ask <= kTextRetryLimit; ++ask) {
      clock.advance(kTextRequestStartLimit + 1ms);
      expire_text_transfers(*shared_);
    }
    while (next_sent(20ms)) {
    }
  };
  const auto newer = [&] { handle(wire::ClipText{"newer"}); };
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string expected;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"answered, then sent again after newer content",
       [&] {
         const auto t = requested();
         stream(t);
         EXPECT_EQ(pasteboard_text(), late);
         newer();
         stream(t);
       },
       "newer", "its request was answered"},
      {"given up, newer content, then answered",
       [&] {
         const auto t = requested();
         give_up();
         newer();
         stream(t);
       },
       "newer", "superseded"},
      {"given up, nothing newer, then answered",
       [&] {
         const auto t = requested();
         give_up();
         stream(t);
       },
       late, "recv_end transfer"},
      {"never asked for, newer content while it streams", [&] { stream(++offer * 1000, newer); }, "newer",
       "superseded"},
      {"never asked for, nothing newer", [&] { stream(++offer * 1000); }, late, "recv_end transfer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    handle(wire::ClipText{"before"});
    c.run();
    EXPECT_EQ(pasteboard_text(), c.expected);
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }
}

TEST_F(TextTransferTest, AClosedChannelEndsTheStreamBeforeItsEnd) {
  offerer_out_.close();
  EXPECT_FALSE(send_text_stream(offerer_sender_, std::string(3 * kTextChunkSize, 'q'), 3));
  EXPECT_EQ(publish_local_text(offerer_sender_, *offerer_, "small"), TextPublish::ChannelClosed);
  EXPECT_EQ(publish_local_text(offerer_sender_, *offerer_, std::string(kSmallTextLimit + 1, 'a')),
            TextPublish::OfferFailed);
  std::lock_guard lock(offerer_->local_text_offers.mutex);
  EXPECT_TRUE(offerer_->local_text_offers.map.empty());
}

}  // namespace
}  // namespace pondrel::clipboard_engine
