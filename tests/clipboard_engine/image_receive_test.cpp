// A peer's image offer on this machine's pasteboard and the transfers that
// answer a paste: the promise installed, the paste fetched and converted,
// what is kept without a paste, the size caps, silent transfers let go, and
// the retries of a damaged image.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "clipboard/image_fixtures.hpp"
#include "clipboard_engine/engine.hpp"
#include "clipboard_engine/gone_sources.hpp"
#include "clipboard_engine/image_receive.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;
namespace cb = pondrel::clipboard;
namespace fx = pondrel::clipboard::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kRemoteOffer = 4100;

Bytes png_of(const cb::RgbaImage& image) { return *cb::encode_png(image.width, image.height, image.pixels); }

cb::RgbaImage pattern_image() { return {fx::kPatternWidth, fx::kPatternHeight, fx::pattern_rgba()}; }

// The pattern without its half-transparent pixel, as a 24-bit raw bitmap
// (a BMP file without its 14-byte file header).
Bytes pattern_dib(cb::RgbaImage& opaque) {
  opaque = pattern_image();
  Bytes rgb;
  for (std::size_t i = 0; i < opaque.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), opaque.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               opaque.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    opaque.pixels[i + 3] = 255;
  }
  Bytes bmp = fx::make_bmp24(opaque.width, opaque.height, rgb);
  return Bytes(bmp.begin() + 14, bmp.end());
}

class ImageReceiveTest : public testing::EngineTest {
 protected:
  // Plays the offering peer for `requests` requests: each is answered with
  // what `reply` gives for it (nothing: left unanswered), through the
  // engine as the worker would. Gives the requests seen.
  std::thread peer(int requests, std::function<std::optional<Bytes>(const wire::ClipImageRequest&, int)> reply) {
    return std::thread([this, requests, reply = std::move(reply)] {
      for (int n = 0; n < requests; ++n) {
        auto m = next_sent(std::chrono::seconds(10));
        if (!m || !std::holds_alternative<wire::ClipImageRequest>(*m)) return;
        const auto r = std::get<wire::ClipImageRequest>(*m);
        seen.push_back(r);
        if (auto bytes = reply(r, n)) stream_image(r.transfer_id, r.format, *bytes);
      }
    });
  }
  void stream_image(std::uint64_t transfer, cb::ImageFormat format, const Bytes& bytes) {
    handle(wire::ClipImageEncodedStart{transfer, format, bytes.size(), fnv1a_64(bytes)});
    std::uint32_t seq = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 16384, ++seq)
      handle(wire::ClipImageChunk{transfer, seq, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                       bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(at + 16384, bytes.size())))});
    handle(wire::ClipImageEnd{transfer});
  }
  // This machine's request of the offer under that transfer id, with no
  // paste streaming it: as the engine's own retries leave it.
  void ask(std::uint64_t transfer, cb::ImageFormat format = cb::kFormatPng) {
    std::lock_guard lock(shared_->image_requests->mutex);
    shared_->image_requests->map[transfer] = ImageRequest{kRemoteOffer, format, 0, {}};
  }
  std::size_t open_requests() {
    std::lock_guard lock(shared_->image_requests->mutex);
    return shared_->image_requests->map.size();
  }
  std::size_t open_streams() {
    std::lock_guard lock(shared_->image_streams->mutex);
    return shared_->image_streams->map.size();
  }
  std::vector<wire::ClipImageRequest> seen;
};

// An application reads one type of the promised image; the peer sends the
// format the provider picked; what the application gets decodes to the
// offered pixels.
TEST_F(ImageReceiveTest, APasteFetchesTheSelectedFormatAndConvertsIt) {
  cb::RgbaImage opaque;
  const Bytes dib = pattern_dib(opaque);
  const Bytes png = png_of(pattern_image());
  const Bytes tiff = *cb::encode_tiff(fx::kPatternWidth, fx::kPatternHeight, fx::pattern_rgba());
  struct Case {
    std::vector<std::uint8_t> offered;
    std::string type;
    cb::ImageFormat asked;
    const Bytes* sent;
    const cb::RgbaImage expected;
    bool as_sent;  // the bytes arrive untouched
  };
  const Case cases[] = {
      {{cb::kFormatPng, cb::kFormatTiff}, "public.png", cb::kFormatPng, &png, pattern_image(), true},
      {{cb::kFormatPng, cb::kFormatTiff}, "public.tiff", cb::kFormatTiff, &tiff, pattern_image(), true},
      {{cb::kFormatDib}, "public.tiff", cb::kFormatDib, &dib, opaque, false},
      {{cb::kFormatDib}, "public.png", cb::kFormatDib, &dib, opaque, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " of format " + std::to_string(c.asked));
    seen.clear();
    handle(wire::ClipImageOffer{kRemoteOffer, c.offered});
    EXPECT_EQ(shared_->installs->image_change_count.load(), change_count());
    auto answer = peer(1, [&](const wire::ClipImageRequest&, int) { return *c.sent; });
    auto got = platform::general_pasteboard()->data_for_type(c.type);
    answer.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offer_id, kRemoteOffer);
    EXPECT_EQ(seen[0].format, c.asked);
    ASSERT_TRUE(got);
    if (c.as_sent) {
      EXPECT_EQ(*got, *c.sent);
    }
    auto decoded = cb::decode_image_data(*cb::image_format_of_pasteboard_type(c.type), *got);
    ASSERT_TRUE(decoded && *decoded);
    EXPECT_EQ((*decoded)->width, c.expected.width);
    EXPECT_EQ((*decoded)->pixels, c.expected.pixels);
    EXPECT_EQ(open_requests(), 0u);
    EXPECT_EQ(open_streams(), 0u);
  }
}

TEST_F(ImageReceiveTest, OffersThatCannotBePromisedChangeNothingOrSayWhy) {
  copy_text("before");
  const auto count = change_count();
  CapturedLog log;
  handle(wire::ClipImageOffer{kRemoteOffer, {}});
  EXPECT_EQ(change_count(), count);
  {
    std::lock_guard lock(shared_->echo.mutex);
    EXPECT_EQ(shared_->echo.last_remote_hash, 0u);
  }
  handle(wire::ClipImageOffer{kRemoteOffer, {9}});
  EXPECT_TRUE(log.has("Failed to set delayed clipboard image offer: image offer has no data-provider-compatible formats"));
  EXPECT_EQ(change_count(), count);
  EXPECT_EQ(pasteboard_text(), "before");
  release_outbound(*shared_);
  handle(wire::ClipImageOffer{kRemoteOffer, {cb::kFormatPng}});
  EXPECT_TRUE(log.has("Cannot set delayed clipboard image: outbound channel missing"));
  EXPECT_EQ(change_count(), count);
}

TEST_F(ImageReceiveTest, TheNewestSixteenProvidersAreKeptAlive) {
  handle(wire::ClipImageOffer{1, {cb::kFormatPng}});
  std::weak_ptr<ImagePasteboardProvider> first = shared_->installs->image_providers.list().back();
  for (std::uint64_t offer = 2; offer <= 16; ++offer) handle(wire::ClipImageOffer{offer, {cb::kFormatPng}});
  EXPECT_FALSE(first.expired());
  handle(wire::ClipImageOffer{17, {cb::kFormatPng}});
  EXPECT_TRUE(first.expired());
  auto kept = shared_->installs->image_providers.list();
  ASSERT_EQ(kept.size(), kInstalledImageProviderLimit);
  EXPECT_EQ(kept.front()->state().offer_id, 2u);
}

// A peer that never answers is asked four times, each attempt waiting the
// read time-out; one that answers only the fourth request still delivers.
TEST_F(ImageReceiveTest, UnansweredRequestsAreRetriedFourTimesAndTheirStreamsLetGo) {
  const Bytes png = png_of(pattern_image());
  for (bool fourth_answers : {false, true}) {
    SCOPED_TRACE(fourth_answers ? "the fourth is answered" : "never answered");
    seen.clear();
    CapturedLog log;
    auto state = image_provider_state(*shared_, kRemoteOffer, {cb::kFormatPng}, {});
    state.read_timeout = std::chrono::milliseconds(100);
    std::vector<SharedStream> streams;
    auto answer = peer(4, [&](const wire::ClipImageRequest& r, int n) -> std::optional<Bytes> {
      std::lock_guard lock(shared_->image_streams->mutex);
      streams.push_back(shared_->image_streams->map.at(r.transfer_id));
      if (n == 3 && fourth_answers) return png;
      return std::nullopt;
    });
    auto got = fetch_offered_image(state, cb::kFormatPng);
    answer.join();
    ASSERT_EQ(seen.size(), 4u);
    for (int n = 0; n < 4; ++n)
      EXPECT_TRUE(log.has("format=png retry=" + std::to_string(n) + "/3")) << n;
    EXPECT_EQ(log.count("macOS paste wait_failed"), fourth_answers ? 3u : 4u);
    if (fourth_answers) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, png);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, "clipboard stream idle timeout");
    }
    // Every stream given up on is canceled, and nothing stays in the tables.
    for (std::size_t n = 0; n < streams.size(); ++n) {
      std::lock_guard lock(streams[n]->mutex);
      EXPECT_EQ(streams[n]->state.canceled, !(fourth_answers && n == 3)) << n;
    }
    EXPECT_EQ(open_requests(), 0u);
    EXPECT_EQ(open_streams(), 0u);
  }
}

// A paste ends as soon as it is clear that no answer will come: the peer
// refused the request, or this machine has no way left to it (its link
// ended and nobody relays, or the request found no way at all). Only a
// link that ended while another way is left is worth asking again. Only
// the peer asked may refuse: another that learnt the ids refuses nothing,
// and the paste gets its image.
TEST_F(ImageReceiveTest, ARefusalOrASourceOutOfReachEndsThePasteAtOnce) {
  const Bytes png = png_of(pattern_image());
  const PeerId source{SocketAddr::v4(127, 0, 0, 9, 19877), "source"};
  const PeerId bystander{SocketAddr::v4(127, 0, 0, 10, 19877), "bystander"};
  struct Case {
    const char* name;
    bool other_way;  // whether another way to the source is left
    std::function<void(const wire::ClipImageRequest&)> meanwhile;
    std::size_t requests;
    std::optional<std::string> error;  // none: the image arrives
    bool first_answered = false;       // the source answers the first request after all
  };
  const Case cases[] = {
      {"refused", true,
       [&](const wire::ClipImageRequest& r) {
         handle_clipboard_message(*shared_, wire::ClipFilesCancel{r.offer_id, r.transfer_id}, state_, source);
       },
       1, "clipboard source refused the request"},
      {"refused by another peer", true,
       [&](const wire::ClipImageRequest& r) {
         handle_clipboard_message(*shared_, wire::ClipFilesCancel{r.offer_id, r.transfer_id}, state_, bystander);
       },
       1, std::nullopt, true},
      {"its link ended, no other way", false,
       [&](const wire::ClipImageRequest& r) {
         handle_peer_gone(*shared_, state_, source, {{r.transfer_id, source}});
       },
       1,
       "clipboard source not reachable"},
      {"no way for the request", false,
       [&](const wire::ClipImageRequest& r) {
         shared_->undelivered->add(r);
         fail_undelivered_requests(*shared_, state_);
       },
       1, "clipboard source not reachable"},
      {"its link ended, another way left", true,
       [&](const wire::ClipImageRequest& r) {
         handle_peer_gone(*shared_, state_, source, {{r.transfer_id, source}});
       },
       2,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    shared_->reachable = [&](const PeerId&) { return c.other_way; };
    auto state = image_provider_state(*shared_, kRemoteOffer, {cb::kFormatPng}, source);
    // Far longer than the test takes: a paste that waits for an answer ends
    // with the time-out, not the error expected, and asks four times.
    state.read_timeout = std::chrono::seconds(30);
    const auto act = [&](const wire::ClipImageRequest& r, int n) -> std::optional<Bytes> {
      if (n > 0) return png;
      c.meanwhile(r);
      if (c.first_answered) return png;
      return std::nullopt;
    };
    auto answer = peer(static_cast<int>(c.requests), act);
    auto got = fetch_offered_image(state, cb::kFormatPng);
    answer.join();
    EXPECT_EQ(seen.size(), c.requests);
    EXPECT_TRUE(nothing_sent()) << "asked again";
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, *c.error);
    } else {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, png);
    }
    EXPECT_EQ(open_requests(), 0u);
    EXPECT_EQ(open_streams(), 0u);
  }
}

TEST_F(ImageReceiveTest, AClosedChannelEndsThePasteAtOnce) {
  auto state = image_provider_state(*shared_, kRemoteOffer, {cb::kFormatPng}, {});
  release_outbound(*shared_);
  auto got = fetch_offered_image(state, cb::kFormatPng);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "image request channel closed");
  EXPECT_EQ(open_requests(), 0u);
}

// Announced sizes are checked before anything is kept for them.
TEST_F(ImageReceiveTest, AnnouncedSizesBeyondTheCapOrTheirPixelsAreRefused) {
  constexpr std::uint64_t kCap = cb::kImageDecodeLimit;
  struct Case {
    const char* name;
    wire::Message start;
    bool kept;
  };
  const Case cases[] = {
      {"encoded at the cap", wire::ClipImageEncodedStart{1, cb::kFormatPng, kCap, 0}, true},
      {"encoded above the cap", wire::ClipImageEncodedStart{1, cb::kFormatPng, kCap + 1, 0}, false},
      {"encoded of the largest size", wire::ClipImageEncodedStart{1, cb::kFormatPng, ~0ull, 0}, false},
      {"raw 2x2", wire::ClipImageStart{1, 2, 2, 16, 0}, true},
      {"raw with a short size", wire::ClipImageStart{1, 2, 2, 15, 0}, false},
      {"raw with no pixels", wire::ClipImageStart{1, 0, 5, 0, 0}, false},
      {"raw above the cap", wire::ClipImageStart{1, 65536, 65536, 65536ull * 65536 * 4, 0}, false},
      {"raw whose size wraps", wire::ClipImageStart{1, 0xFFFFFFFF, 0xFFFFFFFF, 4, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.incoming_images.clear();
    ask(1);
    CapturedLog log;
    handle(c.start);
    EXPECT_EQ(state_.incoming_images.contains(1), c.kept);
    EXPECT_EQ(log.has("[clip:image] refusing"), !c.kept);
  }

  // Chunks never grow a kept image beyond what it announced.
  ask(2);
  handle(wire::ClipImageEncodedStart{2, cb::kFormatPng, 10, 0});
  handle(wire::ClipImageChunk{2, 0, Bytes(8, 1)});
  EXPECT_EQ(state_.incoming_images.at(2).received, 8u);
  handle(wire::ClipImageChunk{2, 1, Bytes(3, 1)});
  EXPECT_FALSE(state_.incoming_images.contains(2));
  // Nor do empty ones add to what it keeps.
  ask(4);
  handle(wire::ClipImageEncodedStart{4, cb::kFormatPng, 10, 0});
  for (std::uint32_t seq = 0; seq < 1000; ++seq) handle(wire::ClipImageChunk{4, seq, {}});
  EXPECT_TRUE(state_.incoming_images.at(4).chunks.empty());

  // A paste waiting on a refused image, encoded or raw, fails at once.
  const std::pair<const char*, wire::Message> refused[] = {
      {"encoded above the cap", wire::ClipImageEncodedStart{3, cb::kFormatPng, kCap + 1, 0}},
      {"raw whose size wraps", wire::ClipImageStart{3, 0xFFFFFFFF, 0xFFFFFFFF, 4, 0}},
  };
  for (const auto& [name, start] : refused) {
    SCOPED_TRACE(name);
    auto stream = make_stream(0);
    StreamReader reader(stream);
    {
      std::lock_guard lock(shared_->image_streams->mutex);
      shared_->image_streams->map[3] = stream;
    }
    handle(start);
    std::array<std::uint8_t, 16> buffer{};
    auto read = reader.read(buffer, std::chrono::milliseconds(10));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, "clipboard stream failed");
    EXPECT_EQ(open_streams(), 0u);
  }
}

TEST_F(ImageReceiveTest, AKeptTransferThatFallsSilentIsLetGoAfterTheReadTimeout) {
  ManualClock clock;
  shared_->clock = &clock;
  CapturedLog log;
  ask(5);
  handle(wire::ClipImageEncodedStart{5, cb::kFormatPng, 100, 0});
  clock.advance(std::chrono::seconds(14));
  handle(wire::ClipImageChunk{5, 0, Bytes(10, 0)});  // news: the wait starts again
  clock.advance(std::chrono::seconds(14));
  handle(wire::ClipImageChunk{77, 0, {}});
  EXPECT_TRUE(state_.incoming_images.contains(5));
  clock.advance(std::chrono::seconds(1));
  handle(wire::ClipImageChunk{77, 0, {}});
  EXPECT_FALSE(state_.incoming_images.contains(5));
  EXPECT_TRUE(log.has("[clip:image] dropped stalled transfer=5 offer=4100 received=10/100"));
}

// Without a waiting paste the image is kept until its end, then checked and
// written; a damaged one is asked for again, three times at most.
TEST_F(ImageReceiveTest, KeptImagesAreWrittenWhenWholeAndAskedAgainWhenDamaged) {
  const Bytes png = png_of(pattern_image());
  handle(wire::ClipImageOffer{kRemoteOffer, {cb::kFormatPng}});
  const auto installed = change_count();
  ask(30);
  stream_image(30, cb::kFormatPng, png);
  EXPECT_GT(change_count(), installed);
  auto written = platform::general_pasteboard()->data_for_type("public.png");
  ASSERT_TRUE(written);
  auto decoded = cb::decode_image_data(cb::kFormatPng, *written);
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->pixels, fx::pattern_rgba());
  {
    std::lock_guard lock(shared_->echo.mutex);
    EXPECT_EQ(shared_->echo.last_remote_hash,
              cb::content_hash_image_pixels(fx::kPatternWidth, fx::kPatternHeight, fx::pattern_rgba()));
  }

  CapturedLog log;
  {
    std::lock_guard lock(shared_->image_requests->mutex);
    shared_->image_requests->map[40] = ImageRequest{kRemoteOffer, cb::kFormatPng, 0, {}};
  }
  std::uint64_t transfer = 40;
  for (int retry = 1; retry <= 4; ++retry) {
    handle(wire::ClipImageEncodedStart{transfer, cb::kFormatPng, png.size(), fnv1a_64(png) + 1});
    handle(wire::ClipImageChunk{transfer, 0, png});
    handle(wire::ClipImageEnd{transfer});
    if (retry == 4) break;
    auto again = expect_sent<wire::ClipImageRequest>();
    EXPECT_EQ(again.offer_id, kRemoteOffer);
    EXPECT_NE(again.transfer_id, transfer);
    EXPECT_TRUE(log.has("retry=" + std::to_string(retry) + "/3 reason=checksum mismatch"));
    transfer = again.transfer_id;
  }
  EXPECT_TRUE(log.has("[clip:image] failed offer=4100 transfer=" + std::to_string(transfer) +
                      " format=png after 3 retries reason=checksum mismatch"));
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(open_requests(), 0u);
}

TEST_F(ImageReceiveTest, RawPixelsAreWrittenAsAnImage) {
  const Bytes rgba = fx::pattern_rgba();
  ask(8, cb::kFormatDib);
  handle(wire::ClipImageStart{8, fx::kPatternWidth, fx::kPatternHeight, rgba.size(), fnv1a_64(rgba)});
  handle(wire::ClipImageChunk{8, 0, rgba});
  handle(wire::ClipImageEnd{8});
  auto written = platform::general_pasteboard()->data_for_type("public.tiff");
  ASSERT_TRUE(written);
  auto decoded = cb::decode_image_data(cb::kFormatTiff, *written);
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->pixels, rgba);
}

// A paste that gave up is answered later. The answer goes on the pasteboard
// only while the promise it was asked for is still there: never over what
// the user copied in the meantime, whether before the answer started or
// while it streamed.
TEST_F(ImageReceiveTest, ALateAnswerIsWrittenOnlyWhileItsOfferIsStillOnThePasteboard) {
  const Bytes png = png_of(pattern_image());
  enum class Copy { Never, BeforeTheAnswer, WhileItStreams };
  struct Case {
    const char* name;
    Copy copy;
    bool image_written;
  };
  const Case cases[] = {
      {"nothing copied since", Copy::Never, true},
      {"a text copied before the answer", Copy::BeforeTheAnswer, false},
      {"a text copied while the answer streams", Copy::WhileItStreams, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    handle(wire::ClipImageOffer{kRemoteOffer, {cb::kFormatPng}});
    auto state = image_provider_state(*shared_, kRemoteOffer, {cb::kFormatPng}, {});
    state.read_timeout = std::chrono::milliseconds(200);
    auto unanswered = peer(4, [](const wire::ClipImageRequest&, int) { return std::nullopt; });
    ASSERT_FALSE(fetch_offered_image(state, cb::kFormatPng));
    unanswered.join();
    ASSERT_EQ(seen.size(), 4u);
    if (c.copy == Copy::BeforeTheAnswer) copy_text("newer words");
    CapturedLog log;
    // The peer answers all four requests at last.
    for (const auto& r : seen) {
      handle(wire::ClipImageEncodedStart{r.transfer_id, cb::kFormatPng, png.size(), fnv1a_64(png)});
      handle(wire::ClipImageChunk{r.transfer_id, 0, png});
      if (c.copy == Copy::WhileItStreams && &r == &seen.front()) copy_text("newer words");
      handle(wire::ClipImageEnd{r.transfer_id});
    }
    const auto written = platform::general_pasteboard()->data_for_type("public.png");
    if (c.image_written) {
      ASSERT_TRUE(written);
      auto decoded = cb::decode_image_data(cb::kFormatPng, *written);
      ASSERT_TRUE(decoded && *decoded);
      EXPECT_EQ((*decoded)->pixels, fx::pattern_rgba());
      // The first answer replaced the promise; the other three came too late.
      EXPECT_EQ(log.count("[clip:image] dropping late image transfer kind=ClipImageEncodedStart"), 3u) << log.text();
    } else {
      EXPECT_FALSE(written);
      EXPECT_EQ(pasteboard_text(), "newer words");
      EXPECT_EQ(log.count("reason=pasteboard_changed"), 4u) << log.text();
    }
    EXPECT_TRUE(log.has("offer=4100 reason=pasteboard_changed")) << log.text();
    EXPECT_TRUE(state_.incoming_images.empty());
  }
}

// What this machine never asked for is dropped at its start, before a
// byte of it is kept; late answers together stay within one image's cap.
TEST_F(ImageReceiveTest, UnrequestedImagesAreDroppedAndLateOnesStayWithinTheirBudget) {
  constexpr std::uint64_t k200MiB = 200ull << 20;
  CapturedLog log;
  for (std::uint64_t transfer = 901; transfer <= 903; ++transfer) {
    handle(wire::ClipImageEncodedStart{transfer, cb::kFormatPng, k200MiB, 0});
    handle(wire::ClipImageChunk{transfer, 0, Bytes(1 << 20, 7)});
  }
  handle(wire::ClipImageStart{904, 2, 2, 16, 0});
  handle(wire::ClipImageChunk{904, 0, Bytes(16, 7)});
  EXPECT_TRUE(state_.incoming_images.empty());
  EXPECT_EQ(log.count("[clip:image] dropping unrequested image transfer"), 4u) << log.text();
  EXPECT_TRUE(log.has("[clip:image] dropping unrequested image transfer kind=ClipImageStart transfer=904"));

  // Two pastes of the offer on the pasteboard gave up; their answers each
  // announce 300 MiB: the first is kept, the second would pass the cap.
  handle(wire::ClipImageOffer{kRemoteOffer, {cb::kFormatPng}});
  shared_->abandoned_image_requests->add(911, ImageRequest{kRemoteOffer, cb::kFormatPng, 0, {}});
  shared_->abandoned_image_requests->add(912, ImageRequest{kRemoteOffer, cb::kFormatPng, 1, {}});
  handle(wire::ClipImageEncodedStart{911, cb::kFormatPng, 300ull << 20, 0});
  handle(wire::ClipImageEncodedStart{912, cb::kFormatPng, 300ull << 20, 0});
  EXPECT_TRUE(state_.incoming_images.contains(911));
  EXPECT_FALSE(state_.incoming_images.contains(912));
  EXPECT_TRUE(log.has("[clip:image] dropping late image transfer kind=ClipImageEncodedStart transfer=912 offer=4100 "
                      "reason=late_budget"));

  // Only the newest abandoned requests are remembered.
  for (std::uint64_t transfer = 1000; transfer < 1000 + kAbandonedImageRequestLimit + 1; ++transfer)
    shared_->abandoned_image_requests->add(transfer, ImageRequest{kRemoteOffer, cb::kFormatPng, 0, {}});
  EXPECT_FALSE(shared_->abandoned_image_requests->take(1000));
  EXPECT_TRUE(shared_->abandoned_image_requests->take(1001));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
