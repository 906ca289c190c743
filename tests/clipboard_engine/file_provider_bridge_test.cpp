#include "clipboard_engine/file_provider_bridge.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "clipboard_engine/file_provider_offers.hpp"
#include "engine_fixture.hpp"
#include "file_helpers.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider_extension/store.hpp"
#include "mac/file_provider/domain.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;

constexpr std::uint64_t kFpBatch = 41;
constexpr std::uint64_t kFpFile = 5;

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class FileProviderBridgeTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = *file_provider::exchange_folder();
    for (const auto& d : {folder_.requests(), folder_.responses(), folder_.materialized()}) fs::create_directories(d);
  }

  std::shared_ptr<RemoteFileEntry> offer(const std::string& name, std::uint64_t size) {
    auto e = offer_one_file(kFpBatch, kFpFile, name, size);
    offers_->replace_batch(kFpBatch, {e});
    return e;
  }

  std::future<void> peer_sends(std::string content) {
    return std::async(std::launch::async, [this, content = std::move(content)] {
      const auto t = expect_sent<wire::ClipFilesRequest>().transfer_id;
      handle(wire::ClipFileStart{t, kFpFile, 0, "x", content.size(), 0});
      handle(wire::ClipFileChunk{t, kFpFile, 0, 0, {content.begin(), content.end()}});
      handle(wire::ClipFileEnd{t, kFpFile, 0});
    });
  }

  // Writes a request as the extension does; gives its stem.
  std::string request(const std::string& text, const std::string& stem = "41-5-ABC") {
    EXPECT_TRUE(file_provider::write_exchange_file(folder_.requests() / (stem + ".request"), text));
    return stem;
  }
  std::string response(const std::string& stem) { return read_file(folder_.responses() / (stem + ".response")); }
  std::string output_line(const std::string& name) {
    return (folder_.materialized() / file_provider::materialized_name(kFpBatch, kFpFile, name)).string();
  }

  testing::CapturedLog log_;
  file_provider::ExchangeFolder folder_;
  std::shared_ptr<FileProviderOffers> offers_ = shared_->file_provider_offers;
};

TEST_F(FileProviderBridgeTest, ClaimsFetchesAndAnswersARequest) {
  const std::string content = "the bytes of the report";
  offer("report.pdf", content.size());
  auto peer = peer_sends(content);
  const auto stem = request(fmt::format("{}\n{}\n{}\n", kFpBatch, kFpFile, output_line("report.pdf")));
  serve_pending_requests(folder_, *offers_, {2s, 50ms});
  peer.get();
  EXPECT_EQ(response(stem), "OK\n");
  EXPECT_EQ(read_file(output_line("report.pdf")), content);
  EXPECT_TRUE(fs::is_empty(folder_.requests()));
  EXPECT_TRUE(log_.has("[clip:file:provider] materialize request batch=41 file=5 path="));
}

TEST_F(FileProviderBridgeTest, AnOutputOutsideMaterializedIsRefusedAndNothingIsFetched) {
  offer("x.txt", 4);
  const fs::path victim = desk_.dir() / "Documents" / "precious.txt";
  write_text(victim, "mine");
  fs::create_symlink(victim, folder_.materialized() / "41-5-x.txt");
  const std::string lines[] = {
      victim.string(),
      (folder_.materialized() / ".." / "offers.json").string(),
      (folder_.materialized() / "41-5-x.txt").string(),  // a link planted there
      (folder_.materialized() / "sub" / "x.txt").string(),
      "relative.txt",
  };
  int n = 0;
  for (const auto& line : lines) {
    const auto stem = request(fmt::format("{}\n{}\n{}\n", kFpBatch, kFpFile, line), "41-5-" + std::to_string(n++));
    serve_pending_requests(folder_, *offers_);
    EXPECT_EQ(response(stem), "ERR\toutput path is not a file name inside Materialized: " + line + "\n");
  }
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(read_file(victim), "mine");
  EXPECT_FALSE(fs::exists(folder_.root / "offers.json"));
}

TEST_F(FileProviderBridgeTest, EveryFailureIsAnsweredOnOneLine) {
  offer("y.bin", 10);
  auto short_peer = peer_sends("012345678");
  const std::pair<std::string, std::string> cases[] = {
      {"41\n5\n" + output_line("y.bin") + "\n", "ERR\tfile stream ended at 9/10 bytes\n"},
      {"41\nfive\n/p\n", "ERR\tinvalid file id\n"},
      {"41\n5\n", "ERR\tmissing output path\n"},
      {"40\n5\n" + output_line("y.bin") + "\n", "ERR\tno file provider offer for batch=40 file=5\n"},
  };
  int n = 0;
  for (const auto& [text, answer] : cases) {
    const auto stem = request(text, "41-5-" + std::to_string(n++));
    serve_pending_requests(folder_, *offers_, {2s, 50ms});
    EXPECT_EQ(response(stem), answer) << text;
  }
  short_peer.get();
  EXPECT_FALSE(fs::exists(output_line("y.bin")));
  EXPECT_TRUE(fs::is_empty(folder_.requests()));

  // Any process of the user can write requests at will: each is answered,
  // but a flood of failures writes only the first few of its lines.
  for (int i = 0; i < 50; ++i) request("41\nfive\n/p\n", "41-6-" + std::to_string(i));
  serve_pending_requests(folder_, *offers_, {2s, 50ms});
  EXPECT_EQ(response("41-6-49"), "ERR\tinvalid file id\n");
  EXPECT_LE(log_.count("materialize failed stem=41-6-"), 10u);
}

// Anyone who can write into the shared folder can plant a request that is
// no file at all. None may stall the bridge (a FIFO opened for reading
// waits for a writer), grow it (a link to /dev/zero never ends) or be read
// through a link; each is refused with one line, deleted unanswered, and the
// request behind them is served at once.
TEST_F(FileProviderBridgeTest, PlantedRequestsThatAreNoPlainFileAreRefusedAndTheNextIsServed) {
  const std::string content = "wanted bytes";
  offer("w.txt", content.size());
  const std::string good = fmt::format("{}\n{}\n{}\n", kFpBatch, kFpFile, output_line("w.txt"));
  const fs::path elsewhere = desk_.dir() / "elsewhere.request";
  write_text(elsewhere, good);
  const fs::path r = folder_.requests();
  const fs::path fifo = r / "41-5-C.request";
  fs::create_symlink(elsewhere, r / "41-5-A.request");
  fs::create_symlink("/dev/null", r / "41-5-B.request");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_text(r / "41-5-D.request", good + std::string(file_provider::kMaxRequestFileBytes, '\n'));
  write_text(r / "41-5-E.request" / "inside", "x");
  auto peer = peer_sends(content);
  const auto stem = request(good, "41-5-Z");  // sorts last: it waits behind them all

  // Should the open wait on the FIFO, a writer comes after a while, so
  // that the pass ends and the test fails rather than hangs.
  std::atomic<bool> served{false};
  std::thread writer([&] {
    for (auto until = std::chrono::steady_clock::now() + 4s; !served && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    for (const auto& p : {fifo, fs::path(fifo).replace_extension(".processing")})
      if (int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  });
  const auto began = std::chrono::steady_clock::now();
  serve_pending_requests(folder_, *offers_, {2s, 50ms});
  const auto took = std::chrono::steady_clock::now() - began;
  served = true;
  writer.join();
  peer.get();

  EXPECT_LT(took, 2s);
  EXPECT_EQ(response(stem), "OK\n");
  EXPECT_EQ(read_file(output_line("w.txt")), content);
  EXPECT_TRUE(nothing_sent());  // one fetch: the good request's
  std::vector<std::string> answered;
  for (const auto& e : fs::directory_iterator(folder_.responses())) answered.push_back(e.path().filename().string());
  EXPECT_EQ(answered, std::vector<std::string>{stem + ".response"});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(r)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"41-5-E.processing"});  // a folder is only moved aside
  EXPECT_EQ(read_file(elsewhere), good);
  EXPECT_EQ(log_.count("[clip:file:provider] refused request file: "), 5u) << log_.text();
  for (const char* why : {"is a symbolic link", "is a FIFO", "is larger than 16384 bytes", "is a folder"})
    EXPECT_TRUE(log_.has(why)) << why;
}

TEST_F(FileProviderBridgeTest, LeftoversOfPartiesThatAreGoneAreSwept) {
  const auto now = fs::file_time_type::clock::now();
  auto place = [&](const fs::path& p, fs::file_time_type::duration age) {
    write_text(p, "x");
    fs::last_write_time(p, now - age);
    return p;
  };
  const auto past_any_wait = file_provider::kUnclaimedRequestLimit + kExchangeLeftoverAge + 1min;
  const fs::path claim = place(folder_.requests() / "1-1-A.processing", 0s);
  const fs::path part = place(folder_.materialized() / "1-1-a.txt.pondrel-part", 0s);
  const fs::path done = place(folder_.materialized() / "1-1-b.txt", 10min);
  const fs::path forsaken_request = place(folder_.requests() / "1-1-B.request", past_any_wait);
  // Still waiting its turn behind a long fetch, or for a core to start.
  const fs::path waiting_request = place(folder_.requests() / "1-1-C.request", 10min);
  const fs::path old_response = place(folder_.responses() / "1-1-D.response", 10min);
  const fs::path new_response = place(folder_.responses() / "1-1-E.response", 0s);
  const fs::path old_temp = place(folder_.responses() / "tmp-99999999-1", 10min);

  EXPECT_EQ(sweep_exchange_leftovers(folder_, {}), 3u);
  EXPECT_TRUE(fs::exists(claim) && fs::exists(part));  // maybe this core's own, while it runs
  EXPECT_EQ(sweep_exchange_leftovers(folder_, {.at_start = true}), 2u);
  for (const auto& gone : {claim, part, forsaken_request, old_response, old_temp})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const auto& kept : {done, waiting_request, new_response}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// The bridge serves one request at a time, so a read may wait unclaimed
// behind a fetch far longer than a response is kept; it is served in its
// turn. A read written while no core ran is answered once the bridge
// starts; only a request older than any read waits for goes unanswered.
// The real bridge thread and the extension's store, their bounds shortened
// together.
TEST_F(FileProviderBridgeTest, ReadsThatWaitedTheirTurnAreServed) {
  const BridgeTiming timing{.poll = 5ms, .sweep_interval = 10ms, .leftover_age = 400ms, .unclaimed_limit = 30s};
  file_provider_extension::Store store(file_provider::exchange_folder, os_random(),
                                       {.poll = 5ms, .silence_limit = 5s, .unclaimed_limit = timing.unclaimed_limit});
  auto item = [](std::uint64_t batch, std::uint64_t file, const std::string& name, std::int64_t size) {
    return file_provider_extension::FileProviderItem::from(
        {file_provider::offer_id(batch, file), name, size, std::nullopt, batch, file, std::nullopt});
  };
  auto read = [&](file_provider_extension::FileProviderItem it) {
    return std::async(std::launch::async, [&store, it = std::move(it)] {
      file_provider_extension::Progress progress(it.byte_size.value_or(0));
      return store.materialize_content(it, progress);
    });
  };
  auto request_of = [&](std::string_view prefix) -> std::optional<fs::path> {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_.requests(), ec))
      if (e.path().filename().string().starts_with(prefix) && e.path().extension() == ".request") return e.path();
    return std::nullopt;
  };
  auto age_of = [](const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    return ec ? fs::file_time_type::duration::zero() : fs::file_time_type::clock::now() - t;
  };

  // Before the core runs: a read of a batch it no longer holds, waiting
  // longer than a response is kept, and a request nobody waits for any more.
  auto early = read(item(40, 5, "early.bin", 3));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return request_of("40-5-").has_value(); }));
  fs::last_write_time(*request_of("40-5-"), fs::file_time_type::clock::now() - 10 * timing.leftover_age);
  const auto forsaken = request("39\n1\n/p\n", "39-1-GONE");
  fs::last_write_time(folder_.requests() / (forsaken + ".request"),
                      fs::file_time_type::clock::now() - timing.unclaimed_limit - 2 * timing.leftover_age);

  const std::string long_content = "the long one", next_content = "next";
  offers_->replace_batch(kFpBatch, offer_files(kFpBatch, {{kFpFile, "long.bin", long_content.size()},
                                                          {kFpFile + 1, "next.bin", next_content.size()}}));
  std::jthread bridge([&](std::stop_token stop) { run_materialization_bridge(*offers_, stop, timing); });

  auto answered = early.get();
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().code, 1);
  EXPECT_EQ(answered.error().description, "no file provider offer for batch=40 file=5");
  EXPECT_FALSE(request_of("39-1-"));
  EXPECT_FALSE(fs::exists(folder_.responses() / (forsaken + ".response")));

  // The peer holds the first file back until the read queued behind it is
  // older than a response is kept; a sweep is due when the fetch ends.
  std::atomic<bool> first_asked{false};
  auto peer = std::async(std::launch::async, [&] {
    auto send = [&](const wire::ClipFilesRequest& asked, const std::string& content) {
      const std::uint64_t file = asked.file_id.value_or(0);
      handle(wire::ClipFileStart{asked.transfer_id, file, 0, "x", content.size(), 0});
      handle(wire::ClipFileChunk{asked.transfer_id, file, 0, 0, {content.begin(), content.end()}});
      handle(wire::ClipFileEnd{asked.transfer_id, file, 0});
    };
    const auto first = expect_sent<wire::ClipFilesRequest>();
    first_asked = true;
    EXPECT_EQ(first.file_id, kFpFile);
    EXPECT_TRUE(pondrel::testing::wait_until(
        [&] {
          auto queued = request_of(fmt::format("{}-{}-", kFpBatch, kFpFile + 1));
          return queued && age_of(*queued) > timing.leftover_age * 3 / 2;
        },
        10s));
    send(first, long_content);
    const auto second = expect_sent<wire::ClipFilesRequest>();
    EXPECT_EQ(second.file_id, kFpFile + 1);
    send(second, next_content);
  });
  auto long_read = read(item(kFpBatch, kFpFile, "long.bin", long_content.size()));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return first_asked.load(); }));
  auto next_read = read(item(kFpBatch, kFpFile + 1, "next.bin", next_content.size()));

  auto long_done = long_read.get();
  ASSERT_TRUE(long_done) << long_done.error().description;
  EXPECT_EQ(read_file(*long_done), long_content);
  auto next_done = next_read.get();
  ASSERT_TRUE(next_done) << next_done.error().description;
  EXPECT_EQ(read_file(*next_done), next_content);
  peer.get();
}

// Nothing of the exchange is anything but a regular file: a link, FIFO or
// device bearing one of its names is swept at once, by the start's sweep
// and by every later one; folders and other names are left alone.
TEST_F(FileProviderBridgeTest, PlantedFilesOfExchangeNamesThatAreNoPlainFileAreSwept) {
  const fs::path target = desk_.dir() / "target.txt";
  write_text(target, "x");
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start);
    const fs::path r = folder_.requests(), a = folder_.responses();
    const fs::path fifo_claim = r / "1-1-F.processing", zero_claim = r / "1-1-Z.processing",
                   linked_response = a / "1-1-L.response", fifo_temp = a / "tmp-99999999-1";
    ASSERT_EQ(::mkfifo(fifo_claim.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero_claim);
    fs::create_symlink(target, linked_response);
    ASSERT_EQ(::mkfifo(fifo_temp.c_str(), 0600), 0);
    const fs::path other_name = r / "notes", folder = a / "1-1-D.response";
    if (!fs::exists(fs::symlink_status(other_name))) {
      ASSERT_EQ(::mkfifo(other_name.c_str(), 0600), 0);
    }
    fs::create_directories(folder);

    EXPECT_EQ(sweep_exchange_leftovers(folder_, {.at_start = at_start}), 4u);
    for (const auto& gone : {fifo_claim, zero_claim, linked_response, fifo_temp})
      EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    for (const auto& kept : {other_name, folder, target}) EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  }
}

// A Mac takes names of up to 255 bytes; the ids in front of an output name
// must not push such a file out of reach.
TEST_F(FileProviderBridgeTest, AFileWithALongNameIsFetched) {
  const std::string name = std::string(246, 'n') + ".txt";
  const std::string content = "long named";
  offer(name, content.size());
  auto peer = peer_sends(content);
  const auto stem = request(fmt::format("{}\n{}\n{}\n", kFpBatch, kFpFile, output_line(name)));
  serve_pending_requests(folder_, *offers_, {2s, 50ms});
  peer.get();
  EXPECT_EQ(response(stem), "OK\n");
  EXPECT_EQ(read_file(output_line(name)), content);
}

TEST_F(FileProviderBridgeTest, PublishingWritesTheManifestThenStartsTheBridgeThenFillsTheTable) {
  auto old_entry = offer("old.txt", 1);
  int bridges = 0;
  auto a = std::make_shared<RemoteFileEntry>();
  a->name = "Photo.PNG";
  a->file_id = 1;
  a->size = 3;
  auto b = std::make_shared<RemoteFileEntry>();
  b->name = "dir/two\nlines";
  b->file_id = 2;
  b->size = 0;
  ManualClock clock(1'700'000'000'123);
  auto published = publish_file_provider_batch(
      90, {a, b}, offers_, clock, {[&](FileProviderOffers& table) {
                                     ++bridges;
                                     EXPECT_TRUE(table.find(kFpBatch, kFpFile));  // not yet replaced
                                     EXPECT_TRUE(fs::exists(folder_.manifest()));
                                   }});
  ASSERT_TRUE(published) << published.error().text;
  EXPECT_EQ(read_file(folder_.manifest()),
            "{\n  \"generation\": 1700000000123,\n  \"items\": [\n"
            "    {\"id\":\"clip-90-1\",\"name\":\"Photo.PNG\",\"size\":3,\"contentType\":\"public.png\",\"batchId\":90,\"fileId\":1},\n"
            "    {\"id\":\"clip-90-2\",\"name\":\"dir_two_lines\",\"size\":0,\"contentType\":\"public.data\",\"batchId\":90,\"fileId\":2}\n"
            "  ]\n}\n");
  EXPECT_EQ(log_.count("[clip:file:provider] wrote File Provider offer manifest batch=90 files=2 path=" +
                       folder_.manifest().string() + "\n"),
            1u)
      << log_.text();
  EXPECT_EQ(bridges, 1);
  EXPECT_FALSE(offers_->find(kFpBatch, kFpFile));
  EXPECT_EQ(offers_->find(90, 2), b);

  // A manifest that cannot be written is said and returned; the batch is
  // still the one the bridge serves.
  fs::remove(folder_.manifest());
  fs::create_directory(folder_.manifest());
  auto failed = publish_file_provider_batch(91, {a}, offers_, clock, {[&](FileProviderOffers&) { ++bridges; }});
  EXPECT_FALSE(failed);
  EXPECT_TRUE(log_.has("[clip:file:provider] failed to write File Provider offer manifest batch=91: "));
  EXPECT_FALSE(log_.has("wrote File Provider offer manifest batch=91"));
  EXPECT_FALSE(offers_->find(90, 2));
  EXPECT_EQ(offers_->find(91, 1), a);
  EXPECT_EQ(bridges, 2);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
