#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <sys/stat.h>

#include "fake_core.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {
namespace {

using namespace testing;

constexpr std::array<std::uint8_t, 8> kZeroAnchor{};

TEST(ExtensionStore, WithoutAManifestListsNothingAndStillHasItsRoot) {
  SharedFolder shared;
  auto store = shared.store();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(store->root_items().empty());
    EXPECT_EQ(store->sync_anchor(), kZeroAnchor);
    EXPECT_FALSE(store->item_for("clip-7-3"));
    for (auto id : {platform::kRootContainerItemIdentifier, platform::kWorkingSetItemIdentifier}) {
      auto root = store->item_for(id);
      ASSERT_TRUE(root);
      EXPECT_TRUE(root->folder);
      EXPECT_EQ(root->filename(), "Pondrel");
    }
    put_file(shared.folder.manifest(), "{\"generation\": 9, \"items\": [");  // a torn file reads as none
  }
}

// Any local process can plant offers.json: a FIFO, whose open would wait for
// a writer, or a link to /dev/zero, which never ends. Each lists nothing, at
// once, and the next honest manifest is read as usual.
TEST(ExtensionStore, APlantedManifestThatIsNoPlainFileListsNothingAtOnce) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } planted[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"a link to a good manifest", [](const fs::path& at) {
         const fs::path real = at.parent_path() / "elsewhere.json";
         put_file(real, file_provider::manifest_text({1, {offer_of("a", "first", 1)}}));
         fs::create_symlink(real, at);
       }},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.what);
    SharedFolder shared;
    fs::create_directories(shared.folder.manifest().parent_path());
    p.plant(shared.folder.manifest());
    auto store = shared.store();
    auto listed = std::async(std::launch::async, [&] { return store->root_items().size(); });
    ASSERT_EQ(listed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(listed.get(), 0u);
    fs::remove(shared.folder.manifest());
    shared.offer({offer_of("b", "second", 2)});
    EXPECT_EQ(store->item_for("b")->filename(), "second");
  }
}

TEST(ExtensionStore, ReadsTheManifestAfreshForEveryLookup) {
  SharedFolder shared;
  auto store = shared.store();
  shared.offer({offer_of("a", "first", 1), offer_of("a", "second", 2), offer_of("b", "third", 3)}, 1);
  EXPECT_EQ(store->item_for("a")->filename(), "first");
  ASSERT_EQ(store->root_items().size(), 3u);
  EXPECT_EQ(store->root_items()[1].filename(), "second");
  EXPECT_EQ(store->sync_anchor(), (std::array<std::uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
  shared.offer({offer_of("c", "fourth", 4)}, 0x0102030405060708);
  EXPECT_FALSE(store->item_for("a"));
  EXPECT_EQ(store->sync_anchor(), (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ExtensionStore, MaterializesIntoAUniqueSafeNameAndCompletesTheProgress) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "a/b.txt", 5)});
  FakeCore core(shared.folder, [](const file_provider::MaterializationRequest& r, const fs::path&) {
    put_file(r.output_path, "hello");
    return std::string("OK\n");
  });
  auto store = shared.store();
  auto item = store->item_for("clip-7-3");
  Progress progress(5);
  auto url = store->materialize_content(*item, progress);
  ASSERT_TRUE(url) << url.error().description;
  EXPECT_EQ(*url, shared.folder.materialized() / "7-3-a_b.txt");
  EXPECT_EQ(file_text(*url), "hello");
  EXPECT_EQ(progress.completed(), 5);
  EXPECT_TRUE(files_in(shared.folder.requests()).empty());
  EXPECT_TRUE(files_in(shared.folder.responses()).empty());
}

struct AnswerCase {
  const char* name;
  std::optional<std::string> writes;  // at the output path
  std::string answer;
  ExtensionError error;
};

TEST(ExtensionStore, TakesNeitherAFailureNorAWrongSizedSuccessForDone) {
  const AnswerCase cases[] = {
      {"core error", std::nullopt, "ERR\tdisk full\n", {"PondrelFileProvider", 1, "disk full"}},
      {"empty error", std::nullopt, "ERR\n", {"PondrelFileProvider", 1, "Pondrel transfer failed"}},
      {"short file", "hell", "OK\n",
       {"PondrelFileProvider", 1, "materialized size 4 does not match the offered 5"}},
      {"no file", std::nullopt, "OK\n", {"PondrelFileProvider", 1, "materialized size 0 does not match the offered 5"}},
  };
  for (const auto& c : cases) {
    SharedFolder shared;
    shared.offer({offer_of("clip-7-3", "x.bin", 5)});
    FakeCore core(shared.folder, [&](const file_provider::MaterializationRequest& r, const fs::path&) {
      if (c.writes) put_file(r.output_path, *c.writes);
      return c.answer;
    });
    auto store = shared.store();
    Progress progress(5);
    auto url = store->materialize_content(*store->item_for("clip-7-3"), progress);
    ASSERT_FALSE(url) << c.name;
    EXPECT_EQ(url.error(), c.error) << c.name;
    EXPECT_TRUE(files_in(shared.folder.responses()).empty()) << c.name;
  }
}

TEST(ExtensionStore, AnOfferWithoutIdsIsNoSuchFileAndAsksNothing) {
  SharedFolder shared;
  shared.offer({offer_of("no-file-id", "x", 1, 7, std::nullopt), offer_of("no-batch", "y", 1, std::nullopt, 3)});
  auto store = shared.store();
  for (const auto& item : {*store->item_for("no-file-id"), *store->item_for("no-batch"), FileProviderItem::root()}) {
    Progress progress(1);
    auto url = store->materialize_content(item, progress);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), (ExtensionError{"NSCocoaErrorDomain", 4, ""}));
  }
  EXPECT_TRUE(fs::is_directory(shared.folder.materialized()));
  EXPECT_TRUE(files_in(shared.folder.requests()).empty());
}

// An unclaimed request waits its turn up to the unclaimed limit; a claimed
// one fails once it has been silent for the silence limit. Either way the
// request is taken back.
TEST(ExtensionStore, AWaitEndsAtTheLimitOfItsOwnStateAndTheRequestIsTakenBack) {
  struct Case {
    const char* name;
    bool claimed;
    WaitTiming timing;
  };
  const Case cases[] = {
      {"nobody claims it", false, {5ms, 50ms, 400ms}},
      // The claim may take a while on a busy machine; the unclaimed limit
      // only has to lie beyond the silence limit for the wait to show which
      // one ended it.
      {"claimed, then nothing arrives", true, {5ms, 400ms, 1200ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedFolder shared;
    shared.offer({offer_of("clip-7-3", "x.bin", 5)});
    std::optional<FakeCore> core;
    if (c.claimed)
      core.emplace(shared.folder, [](const file_provider::MaterializationRequest&, const fs::path&) {
        std::this_thread::sleep_for(1s);
        return std::string("ERR\ttoo late\n");
      });
    auto store = shared.store(c.timing);
    Progress progress(5);
    const auto start = std::chrono::steady_clock::now();
    auto url = store->materialize_content(*store->item_for("clip-7-3"), progress);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), (ExtensionError{"PondrelFileProvider", 2, "Pondrel transfer timed out"}));
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 1100ms);
    for (const auto& left : files_in(shared.folder.requests()))
      EXPECT_NE(left.extension(), ".request") << "a request given up on is taken back";
  }
}

// The core serves one request at a time: a read queued behind a fetch that
// lasts several silence limits (while its own bytes keep arriving) waits
// unclaimed and then completes.
TEST(ExtensionStore, AReadQueuedBehindALongFetchCompletes) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "long.bin", 10), offer_of("clip-7-4", "next.bin", 4, 7, 4)});
  std::atomic<bool> long_claimed{false};
  FakeCore core(shared.folder, [&](const file_provider::MaterializationRequest& r, const fs::path&) {
    if (r.file_id == 3) {
      long_claimed = true;
      const fs::path part = r.output_path + ".pondrel-part";
      // 10 x 80 ms, twice the silence limit; each step well within it, so a
      // loaded machine does not make the long fetch itself fall silent.
      for (int i = 1; i <= 10; ++i) {
        put_file(part, std::string(static_cast<std::size_t>(i), 'x'));
        std::this_thread::sleep_for(80ms);
      }
      fs::rename(part, r.output_path);
    } else {
      put_file(r.output_path, "next");
    }
    return std::string("OK\n");
  });
  auto store = shared.store({5ms, 400ms});
  Progress long_progress(10), next_progress(4);
  auto long_read =
      std::async(std::launch::async, [&] { return store->materialize_content(*store->item_for("clip-7-3"), long_progress); });
  // The long fetch is claimed first; the next read queues behind it.
  while (!long_claimed) std::this_thread::sleep_for(1ms);
  const auto queued_at = std::chrono::steady_clock::now();
  auto next = store->materialize_content(*store->item_for("clip-7-4"), next_progress);
  EXPECT_GE(std::chrono::steady_clock::now() - queued_at, 600ms) << "it waited unclaimed beyond the silence limit";
  ASSERT_TRUE(next) << next.error().description;
  EXPECT_EQ(file_text(*next), "next");
  auto done = long_read.get();
  ASSERT_TRUE(done) << done.error().description;
  EXPECT_EQ(file_text(*done), "xxxxxxxxxx");
}

TEST(ExtensionStore, BytesArrivingKeepTheWaitAliveBeyondTheLimit) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "big.bin", 8)});
  FakeCore core(shared.folder, [](const file_provider::MaterializationRequest& r, const fs::path&) {
    const fs::path part = r.output_path + ".pondrel-part";
    for (int i = 1; i <= 8; ++i) {  // 8 x 250 ms, twice the limit
      put_file(part, std::string(static_cast<std::size_t>(i), 'x'));
      std::this_thread::sleep_for(250ms);
    }
    fs::rename(part, r.output_path);
    return std::string("OK\n");
  });
  // The limit leaves a busy machine room to start the writer.
  auto store = shared.store({5ms, 1000ms});
  Progress progress(8);
  std::vector<std::int64_t> seen;
  std::mutex seen_mutex;
  progress.observe([&](std::int64_t done, std::int64_t) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(done);
  });
  auto url = store->materialize_content(*store->item_for("clip-7-3"), progress);
  ASSERT_TRUE(url) << url.error().description;
  std::lock_guard lock(seen_mutex);
  EXPECT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.back(), 8);
}

TEST(ExtensionStore, CancellingBeforeTheClaimTakesTheRequestBack) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "x.bin", 5)});
  auto store = shared.store({5ms, 10s});
  Progress progress(5);
  auto fetch = std::async(std::launch::async, [&] { return store->materialize_content(*store->item_for("clip-7-3"), progress); });
  while (files_in(shared.folder.requests()).empty()) std::this_thread::sleep_for(1ms);
  progress.cancel();
  auto url = fetch.get();
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), (ExtensionError{"NSCocoaErrorDomain", 3072, ""}));
  EXPECT_TRUE(files_in(shared.folder.requests()).empty());
}

TEST(ExtensionStore, SameNamedFilesOfTwoBatchesNeverShareAnOutput) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "same.txt", 2, 7, 3), offer_of("clip-8-3", "same.txt", 2, 8, 3)});
  FakeCore core(shared.folder, [](const file_provider::MaterializationRequest& r, const fs::path&) {
    put_file(r.output_path, std::to_string(r.batch_id) + "!");
    return std::string("OK\n");
  });
  auto store = shared.store();
  Progress p1(2), p2(2);
  auto a = std::async(std::launch::async, [&] { return store->materialize_content(*store->item_for("clip-7-3"), p1); });
  auto b = std::async(std::launch::async, [&] { return store->materialize_content(*store->item_for("clip-8-3"), p2); });
  auto ua = a.get(), ub = b.get();
  ASSERT_TRUE(ua && ub);
  EXPECT_NE(*ua, *ub);
  EXPECT_EQ(file_text(*ua), "7!");
  EXPECT_EQ(file_text(*ub), "8!");
}

}  // namespace
}  // namespace pondrel::file_provider_extension
