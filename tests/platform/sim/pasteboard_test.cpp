#include "platform/pasteboard.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sim/process_desk.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pondrel::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

PasteboardItem item_of(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  PasteboardItem item;
  for (auto [type, data] : entries) item.set_string(type, data);
  return item;
}

struct PasteboardTest : ::testing::Test {
  testing::SimDesk desk_;
};

TEST_F(PasteboardTest, ItemsTypesAndChangeCount) {
  auto board = general_pasteboard();
  ASSERT_TRUE(board);
  EXPECT_EQ(board->change_count(), 0);
  auto empty = board->items();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  std::vector<PasteboardItem> items{item_of({{"public.png", "png-bytes"}}),
                                    item_of({{"public.utf8-plain-text", "second"}, {"public.png", "other"}})};
  auto count = board->clear_and_write(items);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  EXPECT_EQ(board->change_count(), 1);

  auto read = board->items();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].types(), (std::vector<std::string>{"public.utf8-plain-text", "public.png"}));
  EXPECT_EQ(*(*read)[1].data_for_type("public.utf8-plain-text"), bytes("second"));
  // Data by type comes from the first item that has it.
  EXPECT_EQ(board->data_for_type("public.png"), bytes("png-bytes"));
  EXPECT_EQ(board->data_for_type("public.tiff"), std::nullopt);
  // The first of the asked types that is there, in the order asked.
  const std::string asked[] = {"public.tiff", "public.utf8-plain-text", "public.png"};
  EXPECT_EQ(board->available_type(asked), "public.utf8-plain-text");

  // A new write replaces everything and leaves no data of the old contents.
  ASSERT_TRUE(board->clear_and_write({item_of({{"public.file-url", "file:///tmp/a%20b"}})}));
  EXPECT_EQ(board->change_count(), 2);
  EXPECT_EQ(board->urls(), (std::vector<std::string>{"file:///tmp/a%20b"}));
  std::size_t data_files = 0;
  for (const auto& f : fs::directory_iterator(desk_ / "pasteboard")) data_files += f.path().extension() == ".bin";
  EXPECT_EQ(data_files, 1u);
}

TEST_F(PasteboardTest, UnavailableWhenTheDeskSaysSo) {
  fs::create_directories(desk_ / "pasteboard");
  std::ofstream(desk_ / "pasteboard" / "unavailable").put('\n');
  EXPECT_EQ(general_pasteboard(), nullptr);
}

TEST_F(PasteboardTest, ReadersNeverSeeAHalfWrittenChange) {
  // Two handles, as the core and pondrel-sim would have; every write puts
  // the same text under two types, so a torn read shows as a mismatch.
  auto writer = general_pasteboard();
  auto reader = general_pasteboard();
  constexpr int kWrites = 150;
  std::atomic<bool> done{false};
  std::thread t([&] {
    for (int i = 1; i <= kWrites; ++i) {
      std::string text = "text-" + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 50, 'x');
      ASSERT_TRUE(writer->clear_and_write({item_of({{"a", text}, {"b", text}})}));
    }
    done = true;
  });
  std::int64_t last = 0;
  int reads = 0;
  while (!done || reads == 0) {
    auto items = reader->items();
    ASSERT_TRUE(items) << items.error().text;
    auto count = reader->change_count();
    EXPECT_GE(count, last);
    last = count;
    if (!items->empty()) {
      ASSERT_EQ(items->size(), 1u);
      EXPECT_EQ(*(*items)[0].data_for_type("a"), *(*items)[0].data_for_type("b"));
    }
    ++reads;
  }
  t.join();
  EXPECT_EQ(reader->change_count(), kWrites);
}

// The count moves as a write starts, as the system's clearContents moves it:
// whoever reads it while the items are being written (a peer's content
// about to go on, say) sees the pasteboard changed. The write is held up
// mid-way by a FIFO where its data goes, until the test reads it.
TEST_F(PasteboardTest, AWriteInProgressShowsInTheCount) {
  auto board = general_pasteboard();
  ASSERT_TRUE(board->clear_and_write({item_of({{"t", "first"}})}));
  const auto before = board->change_count();
  const fs::path data = desk_ / "pasteboard" / (std::to_string(before + 1) + "-0-0.bin");
  ASSERT_EQ(::mkfifo(data.c_str(), 0600), 0);
  std::jthread writer([&] { EXPECT_TRUE(general_pasteboard()->clear_and_write({item_of({{"t", "second"}})})); });
  EXPECT_TRUE(pondrel::testing::wait_until([&] { return board->change_count() == before + 1; }))
      << "the count stayed until the write was done";
  // Lets the write go on. The data file stays a FIFO, so what the write put
  // there is checked as it passes, not read back from the pasteboard.
  std::ifstream fifo(data, std::ios::binary);
  const std::string passed{std::istreambuf_iterator<char>(fifo), std::istreambuf_iterator<char>()};
  writer.join();
  EXPECT_EQ(passed, "second");
  EXPECT_EQ(board->change_count(), before + 1);
}

TEST_F(PasteboardTest, HandEditedStateCannotPointOutsideTheDesk) {
  fs::create_directories(desk_ / "pasteboard");
  std::ofstream(desk_ / "secret.bin") << "secret";
  std::ofstream(desk_ / "pasteboard" / "state.json")
      << R"({"change_count": 4, "items": [{"types": [{"type": "t", "file": "../secret.bin"}]}]})";
  auto board = general_pasteboard();
  EXPECT_EQ(board->change_count(), 4);
  EXPECT_EQ(board->data_for_type("t"), std::nullopt);
  EXPECT_FALSE(board->items());
}

// Answers "public.png" with bytes naming the type, and nothing else; counts
// its calls and remembers the paste location each one saw.
struct CountingProvider final : PasteboardDataProvider {
  std::atomic<int> calls{0};
  void provide_data(Pasteboard& board, PasteboardItem& item, std::string_view type) override {
    ++calls;
    location = board.paste_location();
    if (type == "public.png") item.set_string(type, "provided " + std::string(type));
  }
  std::optional<std::string> location;
};

TEST_F(PasteboardTest, PromisedTypesAreListedFreelyAndProvidedOnceWhenRead) {
  auto provider = std::make_shared<CountingProvider>();
  PasteboardItem item = item_of({{"public.utf8-plain-text", "caption"}});
  EXPECT_FALSE(item.set_data_provider(nullptr, {"public.png"}));
  EXPECT_FALSE(item.set_data_provider(provider, {}));
  ASSERT_TRUE(item.set_data_provider(provider, {"public.png", "public.tiff"}));
  auto board = general_pasteboard();
  ASSERT_TRUE(board->clear_and_write({item}));
  const auto count = board->change_count();

  // Looking costs nothing: the types are there, no provider ran.
  auto items = board->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].types(), (std::vector<std::string>{"public.utf8-plain-text", "public.png", "public.tiff"}));
  const std::string asked[] = {"public.tiff"};
  EXPECT_EQ(board->available_type(asked), "public.tiff");
  EXPECT_EQ(provider->calls, 0);

  // Reading runs the provider once; the data stays, the count does not move.
  EXPECT_EQ(board->data_for_type("public.png"), bytes("provided public.png"));
  EXPECT_EQ(board->data_for_type("public.png"), bytes("provided public.png"));
  EXPECT_EQ(provider->calls, 1);
  EXPECT_EQ(provider->location, std::nullopt);
  EXPECT_EQ(board->data_for_type("public.tiff"), std::nullopt);
  EXPECT_EQ(provider->calls, 2);
  EXPECT_EQ(board->change_count(), count);

  // Once the pasteboard changed, the old provider is never asked again.
  ASSERT_TRUE(board->clear_and_write({item_of({{"public.utf8-plain-text", "new"}})}));
  EXPECT_EQ(board->data_for_type("public.png"), std::nullopt);
  EXPECT_EQ(provider->calls, 2);
}

// The socket a writer serves its providers on is named in the temporary
// folder and goes with the writer's process, whether that ends by exit or,
// as the core does, by quick_exit.
TEST_F(PasteboardTest, TheProviderSocketGoesWithItsProcess) {
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick_exit" : "exit");
    testing::TempDir tmp("pondrel-provider-socket");
    // The child ends 0 only when it served the socket where it is looked for.
    EXPECT_EXIT(
        {
          ::setenv("TMPDIR", tmp.c_str(), 1);
          // The child starts with no server, as a new process would: the
          // one an earlier test of this process started stayed behind.
          sim::process_desk().provider_socket.path.reset();
          PasteboardItem item = item_of({{"public.utf8-plain-text", "caption"}});
          const bool written = item.set_data_provider(std::make_shared<CountingProvider>(), {"public.png"}) &&
                               general_pasteboard()->clear_and_write({item}).has_value();
          const bool served = written && fs::exists(tmp / ("pondrel-pasteboard-" + std::to_string(::getpid()) + ".sock"));
          if (quick) std::quick_exit(served ? 0 : 3);
          std::exit(served ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(FileUrls, PathsBothWays) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"file:///Users/me/a%20b.txt", "/Users/me/a b.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file:///Users/me/Folder/", "/Users/me/Folder"},
      {"file:///caf%C3%A9", "/caf\xc3\xa9"},
      {"https://example.invalid/x", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file://host/x", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(file_url_path(url), path) << url;
  for (std::string path : {"/a b/c#d%e", "/caf\xc3\xa9/x?y"})
    EXPECT_EQ(file_url_path(file_url_for_path(path)), path);
}

TEST(PropertyList, ArrayOfStrings) {
  std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>/a &amp; b</string><string/><string>/caf&#xE9;</string></array></plist>)";
  EXPECT_EQ(property_list_strings(bytes(plist)), (std::vector<std::string>{"/a & b", "", "/caf\xc3\xa9"}));
  EXPECT_EQ(property_list_strings(bytes("<plist><dict/></plist>")), std::nullopt);
  EXPECT_EQ(property_list_strings(bytes("<array><integer>1</integer></array>")), std::nullopt);
  EXPECT_EQ(property_list_strings(bytes("<array><string>&bogus;</string></array>")), std::nullopt);
  const std::string written[] = {"a<b & c>", ""};
  EXPECT_EQ(property_list_strings(property_list_from_strings(written)), (std::vector<std::string>(std::begin(written), std::end(written))));
}

}  // namespace
}  // namespace pondrel::platform
