// The poll thread's images and files: what it offers for each kind of copy,
// what it keeps to answer requests, and what it refuses to offer.
#include <fstream>
#include <functional>
#include <thread>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "clipboard_engine/file_manifest.hpp"
#include "clipboard_engine/local_offers.hpp"
#include "clipboard_engine/poll.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"
#include "support/temp_dir.hpp"
#include "wire/codec.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLog;

class PollOffersTest : public testing::EngineTest {
 protected:
  PassResult pass() { return poll_pass(*shared_, sender_, state_); }

  void copy_types(std::initializer_list<std::string_view> types) {
    platform::PasteboardItem item;
    for (auto t : types) item.set_string(t, "bytes of " + std::string(t));
    write({std::move(item)});
  }
  void copy_paths(const std::vector<fs::path>& paths) {
    std::vector<platform::PasteboardItem> items;
    for (const auto& p : paths) {
      platform::PasteboardItem item;
      item.set_string(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(p.string()));
      items.push_back(std::move(item));
    }
    write(std::move(items));
  }
  void write(std::vector<platform::PasteboardItem> items) {
    ASSERT_TRUE(platform::general_pasteboard()->clear_and_write(std::move(items)));
  }
  fs::path file(const fs::path& relative, std::string_view content = "x") {
    const auto p = files_.path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::size_t file_offer_count() {
    std::lock_guard lock(shared_->local_file_offers->mutex);
    return shared_->local_file_offers->map.size();
  }

  PublishState state_;
  pondrel::testing::TempDir files_{"copied"};
};

TEST_F(PollOffersTest, ImageTypesOnThePasteboardBecomeAnImageOffer) {
  struct Case {
    std::initializer_list<std::string_view> types;
    std::vector<std::uint8_t> formats;
  };
  const Case cases[] = {
      {{"public.png", "public.tiff"}, {1, 3}},
      {{"public.jpg"}, {2}},
      {{"NeXT TIFF v4.0 pasteboard type", "GIF", "Apple PNG pasteboard type", "JPEG"}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    copy_types(c.types);
    const auto sequence = static_cast<std::uint32_t>(change_count());
    pass();
    const auto offer = expect_sent<wire::ClipImageOffer>();
    EXPECT_EQ(offer.formats, c.formats);
    {
      std::lock_guard lock(shared_->local_image_offers.mutex);
      ASSERT_TRUE(shared_->local_image_offers.map.contains(offer.offer_id));
      const auto& kept = shared_->local_image_offers.map.at(offer.offer_id);
      EXPECT_EQ(kept.formats, c.formats);
      EXPECT_EQ(kept.sequence, sequence);
      EXPECT_FALSE(kept.stored_image);
    }
    EXPECT_TRUE(log.has(fmt::format("[clip:image] local image offer published offer={} formats=[", offer.offer_id)));
    EXPECT_TRUE(log.has("[clip:image] macOS image offer available formats="));
    pass();
    EXPECT_TRUE(nothing_sent());
  }
}

TEST_F(PollOffersTest, OnlyTheNewestSixteenImageOffersAreKept) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 17; ++i) {
    copy_types({"public.png"});
    pass();
    ids.push_back(expect_sent<wire::ClipImageOffer>().offer_id);
  }
  std::lock_guard lock(shared_->local_image_offers.mutex);
  EXPECT_EQ(shared_->local_image_offers.map.size(), 16u);
  EXPECT_FALSE(shared_->local_image_offers.map.contains(*std::min_element(ids.begin(), ids.end())));
}

TEST_F(PollOffersTest, ACopiedImageFileIsOfferedAsAnImage) {
  CapturedLog log;
  const auto png = pondrel::clipboard::encode_png(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
  ASSERT_TRUE(png);
  copy_paths({file("shot.bin", std::string(png->begin(), png->end())), file("photo.JPG"), file("notes.txt")});
  pass();
  EXPECT_EQ(expect_sent<wire::ClipImageOffer>().formats, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(file_offer_count(), 0u);
  EXPECT_TRUE(log.has("[clip:image] macOS image file offer available formats=[1, 2] files=["));
}

TEST_F(PollOffersTest, CopiedFilesAndFoldersBecomeOneBatch) {
  CapturedLog log;
  const auto docs = files_.path() / "docs";
  file("docs/a.txt", "aaa");
  file("docs/sub/b.txt", "bb");
  const auto loose = file("loose.txt", "l");
  copy_paths({docs, loose});
  pass();
  const auto offer = expect_sent<wire::ClipFilesOffer>();
  EXPECT_FALSE(offer.cut);
  std::vector<std::string> paths;
  for (const auto& e : offer.files) paths.push_back(e.relative_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt", "loose.txt"}));
  {
    std::lock_guard lock(shared_->local_file_offers->mutex);
    ASSERT_TRUE(shared_->local_file_offers->map.contains(offer.batch_id));
    const auto& kept = shared_->local_file_offers->map.at(offer.batch_id);
    EXPECT_FALSE(kept.cut);
    EXPECT_FALSE(kept.delete_pending);
    ASSERT_EQ(kept.sources->size(), 3u);
    for (const auto& e : offer.files) {
      if (e.kind == wire::ClipFileKind::File) {
        EXPECT_EQ(kept.sources->at(e.id).source_path, docs.parent_path() / e.relative_path);
      }
    }
  }
  EXPECT_TRUE(log.has("[clip:offer] local file clipboard changed files=2 hash="));
  EXPECT_TRUE(log.has(fmt::format("[clip:offer] copied paths=2 entries=5 files=3 dirs=2 batch={} total_size=6 cut=false "
                                  "deferred_until_paste=true ids_are_source_path_hashes=true",
                                  offer.batch_id)));
  EXPECT_TRUE(log.has(fmt::format("[clip:offer] published file promise batch={} (no file bytes sent yet)", offer.batch_id)));

  pass();
  EXPECT_TRUE(nothing_sent());
  copy_paths({docs, loose});  // copied again: a new batch with the same ids
  pass();
  const auto again = expect_sent<wire::ClipFilesOffer>();
  EXPECT_NE(again.batch_id, offer.batch_id);
  EXPECT_EQ(again.files, offer.files);
  EXPECT_EQ(file_offer_count(), 2u);
}

TEST_F(PollOffersTest, FilesThatCameFromAPeerAreNotOfferedBack) {
  const std::vector<fs::path> paths{file("received.txt")};
  pondrel::clipboard::remember_remote_content(shared_->echo, pondrel::clipboard::file_list_signature(paths, false));
  copy_paths(paths);
  pass();  // skipped: remote content was just applied
  pass();
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(file_offer_count(), 0u);
}

TEST_F(PollOffersTest, ACutIsKeptForFilesAloneNeverForAFolder) {
  const auto one = file("one.txt");
  const auto folder = files_.path() / "folder";
  file("folder/two.txt");
  const std::pair<std::vector<fs::path>, bool> cases[] = {{{one}, true}, {{one, folder}, false}};
  for (const auto& [paths, cut] : cases) {
    EXPECT_EQ(publish_local_file_offer(sender_, *shared_, paths, true), FileOfferResult::Published);
    const auto offer = expect_sent<wire::ClipFilesOffer>();
    EXPECT_EQ(offer.cut, cut);
    std::lock_guard lock(shared_->local_file_offers->mutex);
    EXPECT_EQ(shared_->local_file_offers->map.at(offer.batch_id).cut, cut);
  }
}

TEST_F(PollOffersTest, AManifestBeyondTheFrameBudgetIsNotOffered) {
  CapturedLog log;
  // About 530 encoded bytes an entry: 1800 of them are past the budget.
  const std::string long_name(250, 'n');
  const auto big = files_.path() / "big";
  fs::create_directories(big);
  for (int i = 0; i < 1800; ++i) std::ofstream(big / (std::to_string(10000 + i) + long_name));
  auto manifest = build_file_manifest(std::vector<fs::path>{big}, [] { return std::uint64_t{1}; });
  ASSERT_TRUE(manifest);
  ASSERT_GT(wire::encode_message(wire::ClipFilesOffer{1, manifest->entries, false}).size(), kFileOfferFrameBudget);

  copy_paths({big});
  pass();
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(file_offer_count(), 0u);
  EXPECT_EQ(log.count("[clip:offer] directory manifest exceeds single routed frame budget; batch="), 1u);
  pass();  // the same selection is not tried again
  EXPECT_EQ(log.count("frame budget"), 1u);

  copy_paths({file("small.txt")});
  pass();
  EXPECT_EQ(expect_sent<wire::ClipFilesOffer>().files.size(), 1u);
}

TEST_F(PollOffersTest, AFolderBeyondTheEntryLimitIsNotOffered) {
  CapturedLog log;
  const auto huge = files_.path() / "huge";
  fs::create_directories(huge);
  for (int i = 0; i < 50000; ++i) std::ofstream(huge / std::to_string(i));
  copy_paths({huge});
  pass();
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has("[clip:offer] not publishing incomplete directory tree: clipboard manifest entry limit exceeded"));
  copy_paths({file("next.txt")});
  pass();
  expect_sent<wire::ClipFilesOffer>();
}

TEST_F(PollOffersTest, AFailedSendTakesTheBatchBackOut) {
  CapturedLog log;
  copy_paths({file("a.txt")});
  outbound_.close();
  pass();
  EXPECT_EQ(file_offer_count(), 0u);
  EXPECT_TRUE(log.has("[clip:offer] failed to publish file offer batch="));
}

// A peer's image is on the pasteboard (its promise, pasted here, or written
// whole); then the user copies. Another image goes out, whether or not a
// text was copied between, though it comes as the same formats as the
// peer's; the very image the peer sent, copied again from what this
// machine handed a paste or wrote, stays the peer's, until the user's own
// copy has gone out since.
TEST_F(PollOffersTest, AnImageCopiedAfterAPeersImageIsOfferedUnlessItIsThatVeryImage) {
  namespace cb = pondrel::clipboard;
  const auto image_png = [](std::uint8_t shade, std::uint32_t width) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 3 * 4, shade);
    return *cb::encode_png(width, 3, pixels);
  };
  const auto copy_image = [&](const std::vector<std::uint8_t>& png) {
    platform::PasteboardItem item;
    item.set_data("public.png", png);
    item.set_data("public.tiff", std::vector<std::uint8_t>{'I', 'I', 42, 0, png.back()});
    write({std::move(item)});
  };
  const auto peers = image_png(200, 5);
  std::uint64_t offer = 7000, transfer = 800;
  // A paste that is not answered fails soon.
  shared_->image_read_timeout = std::chrono::seconds(2);
  // The peer's image comes onto the pasteboard as a promise; the user
  // pastes it (the peer answers) or not; or it comes whole.
  const auto promised = [&](bool pasted) {
    handle(wire::ClipImageOffer{++offer, {cb::kFormatPng, cb::kFormatTiff}});
    if (!pasted) return;
    std::thread answer([&] {
      std::optional<wire::Message> m;
      while ((m = next_sent(std::chrono::seconds(10))) && !std::holds_alternative<wire::ClipImageRequest>(*m)) {
      }
      ASSERT_TRUE(m) << "the paste asked for nothing";
      const auto id = std::get<wire::ClipImageRequest>(*m).transfer_id;
      handle(wire::ClipImageEncodedStart{id, cb::kFormatPng, peers.size(), fnv1a_64(peers)});
      handle(wire::ClipImageChunk{id, 0, peers});
      handle(wire::ClipImageEnd{id});
    });
    EXPECT_EQ(platform::general_pasteboard()->data_for_type("public.png"), peers);
    answer.join();
  };
  const auto whole = [&] {
    {
      std::lock_guard lock(shared_->image_requests->mutex);
      shared_->image_requests->map[++transfer] = ImageRequest{++offer, cb::kFormatPng, 0, {}};
    }
    handle(wire::ClipImageEncodedStart{transfer, cb::kFormatPng, peers.size(), fnv1a_64(peers)});
    handle(wire::ClipImageChunk{transfer, 0, peers});
    handle(wire::ClipImageEnd{transfer});
  };
  // The same, the native write failing after its clear (a folder where its
  // data goes): the fallback writes a TIFF of its own.
  const auto whole_by_fallback = [&] {
    fs::create_directories(desk_ / "pasteboard" / (std::to_string(change_count() + 1) + "-0-0.bin"));
    whole();
    EXPECT_TRUE(platform::general_pasteboard()->data_for_type("public.tiff"));
  };
  // What this machine wrote of the image received whole: its own PNG.
  const auto written_png = [&] { return *platform::general_pasteboard()->data_for_type("public.png"); };
  struct Case {
    const char* name;
    std::function<void()> arrives;
    std::function<void()> copies;
    bool offered;
    std::vector<std::uint8_t> formats = {cb::kFormatPng, cb::kFormatTiff};  // of the offer
  };
  int files = 0;
  const std::vector<Case> cases = {
      {"another image after the peer's promise", [&] { promised(false); }, [&] { copy_image(image_png(10, 7)); }, true},
      {"a copied image file after the peer's of the same format",
       [&] { handle(wire::ClipImageOffer{++offer, {cb::kFormatPng}}); },
       [&] {
         const auto png = image_png(60, 5);
         copy_paths({file("copied-" + std::to_string(++files) + ".png", std::string(png.begin(), png.end()))});
       },
       true, {cb::kFormatPng}},
      {"another image after the peer's pasted image", [&] { promised(true); }, [&] { copy_image(image_png(20, 9)); },
       true},
      {"another image after a text of the user's",
       [&] {
         promised(true);
         pass();
         pass();
         copy_text("words between");
         pass();
         expect_sent<wire::ClipText>();
       },
       [&] { copy_image(image_png(30, 4)); }, true},
      {"another image after the peer's image written whole", whole, [&] { copy_image(image_png(40, 6)); }, true},
      {"another image after the peer's image written by the fallback", whole_by_fallback,
       [&] { copy_image(image_png(50, 8)); }, true},
      {"the very image pasted", [&] { promised(true); }, [&] { copy_image(peers); }, false},
      {"the very image written", whole, [&] { copy_image(written_png()); }, false},
      {"the very image pasted, after a text of the user's",
       [&] {
         promised(true);
         pass();
         pass();
         copy_text("words after the image");
         pass();
         expect_sent<wire::ClipText>();
       },
       [&] { copy_image(peers); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrives();
    pass();
    pass();
    EXPECT_TRUE(nothing_sent()) << "the peer's image went back";
    c.copies();
    pass();
    if (c.offered) {
      EXPECT_EQ(expect_sent<wire::ClipImageOffer>().formats, c.formats);
    } else {
      EXPECT_TRUE(nothing_sent());
    }
    while (next_sent(std::chrono::milliseconds(20))) {
    }
  }
}

// The user copies again what a peer sent earlier, after their own copy went
// out: the other desks hold that copy now, so the peer's content is new to
// them and goes out. Copied before anything of the user's went out, it is
// the peer's and stays home.
TEST_F(PollOffersTest, APeersContentCopiedAgainAfterTheUsersOwnCopyIsOffered) {
  const std::vector<fs::path> received{file("received.txt")};
  const std::vector<fs::path> mine{file("mine.txt")};
  struct Case {
    const char* name;
    std::function<void()> arrives;
    std::function<void()> copies_it;
    std::function<void()> copies_other;
    std::function<void()> expect_offer;
  };
  const std::vector<Case> cases = {
      {"text", [&] { handle(wire::ClipText{"from a peer"}); }, [&] { copy_text("from a peer"); },
       [&] { copy_text("my own"); },
       [&] { EXPECT_EQ(expect_sent<wire::ClipText>().data, "from a peer"); }},
      {"files",
       [&] {
         pondrel::clipboard::remember_remote_content(shared_->echo,
                                                     pondrel::clipboard::file_list_signature(received, false));
       },
       [&] { copy_paths(received); }, [&] { copy_paths(mine); },
       [&] { EXPECT_EQ(expect_sent<wire::ClipFilesOffer>().files.at(0).name, "received.txt"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrives();
    pass();
    c.copies_it();
    pass();
    EXPECT_TRUE(nothing_sent()) << "the peer's content went back";
    c.copies_other();
    pass();
    EXPECT_TRUE(next_sent());
    c.copies_it();
    pass();
    c.expect_offer();
  }
}

TEST_F(PollOffersTest, ImagesComeBeforeFilesAndFilesBeforeText) {
  platform::PasteboardItem item;
  item.set_string("public.png", "png");
  item.set_string(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(file("f.txt").string()));
  item.set_string(platform::kPasteboardTypeString, "text");
  write({item});
  pass();
  expect_sent<wire::ClipImageOffer>();
  item.entries.erase(item.entries.begin());
  write({item});
  pass();
  expect_sent<wire::ClipFilesOffer>();
  EXPECT_TRUE(nothing_sent());
}

}  // namespace
}  // namespace pondrel::clipboard_engine
