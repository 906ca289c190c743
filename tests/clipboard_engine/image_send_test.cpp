// Serving peers' requests for offered images: the checks on the worker, the
// stored and the captured bytes, chunking, and the refusal of a pasteboard
// that no longer holds the offered image.
#include <memory>
#include <set>
#include <vector>

#include "clipboard_engine/image_send.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;
using pondrel::testing::wait_until;

constexpr std::uint64_t kImageOffer = 70;

struct ReceivedImage {
  std::optional<wire::ClipImageEncodedStart> start;
  std::vector<std::uint32_t> seqs;
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  std::size_t messages = 0;
};

class ImageSendTest : public testing::EngineTest {
 protected:
  void offer_stored(std::vector<std::uint8_t> bytes, clipboard::ImageFormat format = clipboard::kFormatPng) {
    LocalImageOffer o;
    o.formats = {format};
    o.stored_image = StoredImage{format, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
    insert_local_image_offer(*shared_, kImageOffer, std::move(o));
  }
  void offer_on_pasteboard(std::vector<clipboard::ImageFormat> formats) {
    LocalImageOffer o;
    o.formats = std::move(formats);
    o.sequence = static_cast<std::uint32_t>(change_count());
    insert_local_image_offer(*shared_, kImageOffer, std::move(o));
  }
  std::size_t running_sends() {
    std::lock_guard lock(shared_->active_image_sends->mutex);
    return shared_->active_image_sends->map.size();
  }

  // Reads one transfer up to its end (or until the sender goes quiet).
  ReceivedImage receive() {
    ReceivedImage r;
    while (auto m = next_sent(std::chrono::seconds(5))) {
      ++r.messages;
      if (auto* s = std::get_if<wire::ClipImageEncodedStart>(&*m)) r.start = *s;
      if (auto* c = std::get_if<wire::ClipImageChunk>(&*m)) {
        r.seqs.push_back(c->seq);
        r.bytes.insert(r.bytes.end(), c->data.begin(), c->data.end());
      }
      if (std::holds_alternative<wire::ClipImageEnd>(*m)) {
        r.ended = true;
        break;
      }
    }
    return r;
  }
};

TEST_F(ImageSendTest, EightMebibytesGoAsChunksZeroTo511WithOneProgressLine) {
  std::vector<std::uint8_t> image(16384 * 512);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  offer_stored(image);
  CapturedLog log;
  handle(wire::ClipImageRequest{kImageOffer, 5, clipboard::kFormatPng});
  ReceivedImage r = receive();
  ASSERT_TRUE(r.start);
  EXPECT_EQ(*r.start, (wire::ClipImageEncodedStart{5, clipboard::kFormatPng, image.size(), fnv1a_64(image)}));
  ASSERT_EQ(r.seqs.size(), 512u);
  for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(r.seqs[i], i);
  EXPECT_EQ(r.bytes, image);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(wait_until([&] { return running_sends() == 0; }));
  EXPECT_EQ(log.count("[clip:image] send_progress"), 1u);
  EXPECT_TRUE(log.has("[clip:image] send_progress transfer=5 sent=8388608/8388608 seq=511"));
  EXPECT_TRUE(log.has("[clip:image] send requested encoded image offer=70 transfer=5 format=png bytes=8388608"));
  EXPECT_TRUE(log.has("[clip:image:lifecycle] send_end offer=70 transfer=5 format=png bytes=8388608"));
}

TEST_F(ImageSendTest, AnEmptyImageIsAStartThenAnEnd) {
  offer_stored({});
  handle(wire::ClipImageRequest{kImageOffer, 6, clipboard::kFormatPng});
  ReceivedImage r = receive();
  ASSERT_TRUE(r.start);
  EXPECT_EQ(r.start->size, 0u);
  EXPECT_EQ(r.start->checksum, fnv1a_64(std::span<const std::uint8_t>{}));
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.messages, 2u);
}

TEST_F(ImageSendTest, AnImageIsReadOffThePasteboardOnlyWhileItStillHoldsTheOfferedImage) {
  std::vector<clipboard::ImageFormat> asked;
  shared_->capture_image = [&](clipboard::ImageFormat f) -> Result<std::optional<std::vector<std::uint8_t>>> {
    asked.push_back(f);
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(20000, 0x42));
  };
  offer_on_pasteboard({clipboard::kFormatPng, clipboard::kFormatTiff});
  {
    CapturedLog log;
    handle(wire::ClipImageRequest{kImageOffer, 7, clipboard::kFormatTiff});
    ReceivedImage r = receive();
    ASSERT_TRUE(r.start);
    EXPECT_EQ(r.start->format, clipboard::kFormatTiff);
    EXPECT_EQ(r.bytes.size(), 20000u);
    EXPECT_EQ(r.seqs, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(log.has("[clip:image] send requested image offer=70 transfer=7 format=tiff bytes=20000"));
  }
  EXPECT_TRUE(wait_until([&] { return running_sends() == 0; }));

  const auto offered_at = change_count();
  copy_text("something else");
  CapturedLog log;
  handle(wire::ClipImageRequest{kImageOffer, 8, clipboard::kFormatPng});
  EXPECT_TRUE(wait_until([&] { return running_sends() == 0; }));
  // The requester is told, so its paste ends now.
  EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{kImageOffer, 8}));
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has(fmt::format("[clip:image] refusing stale image offer=70 transfer=8 requested_format=png "
                                  "original_sequence={} current_sequence=Some({})",
                                  offered_at, change_count())))
      << log.text();
  EXPECT_EQ(asked, (std::vector<clipboard::ImageFormat>{clipboard::kFormatTiff}));
}

TEST_F(ImageSendTest, CaptureFailuresAreLoggedAndRefused) {
  struct Case {
    Result<std::optional<std::vector<std::uint8_t>>> captured;
    const char* line;
  };
  const Case cases[] = {
      {fail(ErrorKind::Other, "pasteboard read failed"),
       "[clip:image] failed reading requested image offer=70 transfer=9 format=png: pasteboard read failed"},
      {std::optional<std::vector<std::uint8_t>>{},
       "[clip:image] requested image data unavailable offer=70 transfer=9 format=png"},
  };
  for (const auto& c : cases) {
    shared_->capture_image = [&](clipboard::ImageFormat) { return c.captured; };
    offer_on_pasteboard({clipboard::kFormatPng});
    CapturedLog log;
    handle(wire::ClipImageRequest{kImageOffer, 9, clipboard::kFormatPng});
    EXPECT_TRUE(wait_until([&] { return running_sends() == 0; }));
    EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{kImageOffer, 9}));
    EXPECT_TRUE(nothing_sent());
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }
}

TEST_F(ImageSendTest, RequestsTheOfferCannotAnswerAreRefusedOnTheWorker) {
  offer_stored({1, 2, 3}, clipboard::kFormatPng);
  struct Case {
    wire::ClipImageRequest request;
    const char* line;
  };
  const Case cases[] = {
      {{kImageOffer + 1, 10, clipboard::kFormatPng}, "[clip:image] request for unknown image offer=71 transfer=10"},
      {{kImageOffer, 11, clipboard::kFormatGif},
       "[clip:image] request for unavailable image format offer=70 transfer=11 format=gif available=[1]"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    handle(c.request);
    EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{c.request.offer_id, c.request.transfer_id}));
    EXPECT_TRUE(nothing_sent());
    EXPECT_EQ(running_sends(), 0u);
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }

  // A stored image in another format than the one asked for.
  LocalImageOffer both;
  both.formats = {clipboard::kFormatPng, clipboard::kFormatJpeg};
  both.stored_image = StoredImage{clipboard::kFormatPng, std::make_shared<const std::vector<std::uint8_t>>(3, 1)};
  insert_local_image_offer(*shared_, kImageOffer, std::move(both));
  CapturedLog log;
  handle(wire::ClipImageRequest{kImageOffer, 12, clipboard::kFormatJpeg});
  EXPECT_TRUE(wait_until([&] { return running_sends() == 0; }));
  EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{kImageOffer, 12}));
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has("[clip:image] encoded image request format mismatch offer=70 transfer=12 requested=jpeg "
                      "stored=png"));
}

TEST_F(ImageSendTest, ARepeatedRequestForARunningTransferIsIgnored) {
  // A channel of one message keeps the sender inside the image.
  auto [tx, rx] = channel::make_channel<Outgoing>(1);
  set_outbound(*shared_, tx);
  outbound_ = std::move(rx);
  offer_stored(std::vector<std::uint8_t>(10 * 16384, 9));
  CapturedLog log;
  handle(wire::ClipImageRequest{kImageOffer, 13, clipboard::kFormatPng});
  ASSERT_TRUE(next_sent());
  handle(wire::ClipImageRequest{kImageOffer, 13, clipboard::kFormatPng});
  EXPECT_TRUE(log.has("[clip:image:lifecycle] send_already_active offer=70 transfer=13 format=png active_offer=70 "
                      "active_format=png age_ms="));
  ReceivedImage r = receive();
  EXPECT_EQ(r.seqs.size(), 10u);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(nothing_sent());
}

// A peer picks its transfer ids: one peer gets its share of accepted sends,
// all peers together the overall bound, and only a few run at once, each a
// thread with its own copy of the image; the rest wait their turn, and every
// accepted send runs to its end.
TEST_F(ImageSendTest, SendsAreBoundedPerPeerAndInAllAndFewRunAtOnce) {
  // A channel of one message keeps every running sender inside its image.
  auto [tx, rx] = channel::make_channel<Outgoing>(1);
  set_outbound(*shared_, tx);
  outbound_ = std::move(rx);
  offer_stored(std::vector<std::uint8_t>(3 * 16384, 7));
  const auto peer = [](std::uint8_t n) {
    return PeerId{SocketAddr::v4(127, 0, 0, n, 19877), "dev-" + std::to_string(n)};
  };
  std::uint64_t transfer = 1000;
  const auto request = [&](std::uint8_t from, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i)
      handle_clipboard_message(*shared_, wire::ClipImageRequest{kImageOffer, transfer++, clipboard::kFormatPng},
                               state_, peer(from));
  };
  const auto threads = [&] {
    std::lock_guard lock(shared_->active_image_sends->mutex);
    return shared_->active_image_sends->running;
  };
  CapturedLog log;
  request(2, kMaxImageSendsPerPeer + 3);
  EXPECT_EQ(running_sends(), kMaxImageSendsPerPeer);
  EXPECT_EQ(threads(), kMaxImageSenders);
  EXPECT_TRUE(log.has(fmt::format("[clip:image] refusing image request offer=70 transfer={}: {} sends accepted, {} for "
                                  "this peer",
                                  1000 + kMaxImageSendsPerPeer, kMaxImageSendsPerPeer, kMaxImageSendsPerPeer)))
      << log.text();
  for (std::uint8_t p = 3; running_sends() < kMaxImageSends; ++p) request(p, kMaxImageSendsPerPeer);
  const std::uint64_t refused = transfer;
  request(200, 1);
  EXPECT_EQ(running_sends(), kMaxImageSends);
  {
    std::lock_guard lock(shared_->active_image_sends->mutex);
    EXPECT_FALSE(shared_->active_image_sends->map.contains(ImageSendKey{peer(200), refused}));
  }
  EXPECT_EQ(threads(), kMaxImageSenders);

  std::set<std::uint64_t> ended;
  while (ended.size() < kMaxImageSends)
    if (auto m = next_sent(); !m) break;
    else if (auto* end = std::get_if<wire::ClipImageEnd>(&*m)) ended.insert(end->id);
  EXPECT_EQ(ended.size(), kMaxImageSends);
  EXPECT_TRUE(wait_until([&] { return running_sends() == 0 && threads() == 0; }));
  EXPECT_TRUE(nothing_sent());
  request(2, 1);
  EXPECT_TRUE(receive().ended);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
