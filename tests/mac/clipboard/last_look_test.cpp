// A peer's content replaces the pasteboard only as this machine last saw
// it: the record of that, and the write that goes by it.
#include "mac/clipboard/last_look.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/desk_pasteboard.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::clipboard {
namespace {

TEST(LastLook, ALookThatBeganBeforeThisProcessWroteDoesNotTakeTheRecordBack) {
  LastLook look;
  EXPECT_EQ(look.sequence(), std::nullopt);
  const auto began = look.now();
  look.wrote(5);
  look.looked(began, 4);  // the look read the count before the write
  EXPECT_EQ(look.sequence(), 5u);
  look.looked(look.now(), 7);
  EXPECT_EQ(look.sequence(), 7u);
}

TEST(PeerWrites, GoOnOnlyWhileThePasteboardIsAsLastSeen) {
  testing::SimDesk desk;
  auto board = platform::general_pasteboard();
  ASSERT_TRUE(board);
  const auto text_item = [](std::string_view text) {
    std::vector<platform::PasteboardItem> items(1);
    items[0].set_string(platform::kPasteboardTypeString, text);
    return items;
  };
  struct Case {
    const char* name;
    bool looked;       // the poll looked at the pasteboard as it stands
    bool copied;       // then the user copied
    bool go_ahead;     // the caller's last word
    PeerWrite outcome;
  };
  const Case cases[] = {
      {"before the first look", false, true, true, PeerWrite::Written},
      {"as last seen", true, false, true, PeerWrite::Written},
      {"copied since the look", true, true, true, PeerWrite::LocalCopyKept},
      {"withdrawn by the caller", true, false, false, PeerWrite::Withdrawn},
  };
  for (const auto& c : cases) {
    LastLook look;
    if (c.looked) look.looked(look.now(), static_cast<std::uint32_t>(board->change_count()));
    if (c.copied) {
      ASSERT_TRUE(testing::copy_text_on_desk("mine"));
    }
    const auto before = board->change_count();
    bool asked = false;
    auto done = write_peer_items(*board, look, "text",
                                 [&] {
                                   asked = true;
                                   return c.go_ahead;
                                 },
                                 text_item("from a peer"));
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(done->outcome, c.outcome) << c.name;
    // The caller's last word is asked only of content about to be written.
    EXPECT_EQ(asked, c.outcome != PeerWrite::LocalCopyKept) << c.name;
    if (c.outcome != PeerWrite::Written) {
      EXPECT_EQ(board->change_count(), before) << c.name;
      continue;
    }
    EXPECT_EQ(board->change_count(), before + 1) << c.name;
    EXPECT_EQ(board->strings_for_type(platform::kPasteboardTypeString), std::vector<std::string>{"from a peer"})
        << c.name;
    // What this process wrote is known: the next peer's content goes on.
    EXPECT_EQ(look.sequence(), static_cast<std::uint32_t>(board->change_count())) << c.name;
  }
}

// A write that fails after it cleared the pasteboard has moved the count
// itself: that count is this process's (the next writer goes on), while one
// that failed before clearing, or a copy of the user's, leaves the record.
TEST(PeerWrites, AWriteCutShortAfterItsClearLeavesItsCountAsThisProcesss) {
  testing::SimDesk desk;
  auto board = platform::general_pasteboard();
  ASSERT_TRUE(board);
  struct Case {
    const char* name;
    bool clears;       // the write got as far as clearing the pasteboard
    bool user_copies;  // the user copied while the write failed
    bool counted;      // the count is taken for this process's
  };
  const Case cases[] = {
      {"cut short after its clear", true, false, true},
      {"failed before clearing", false, false, false},
      {"failed before clearing while the user copied", false, true, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::copy_text_on_desk("mine"));
    LastLook look;
    const auto looked = static_cast<std::uint32_t>(board->change_count());
    look.looked(look.now(), looked);
    auto done = write_peer_content(*board, look, "text", {}, [&]() -> Result<std::int64_t> {
      if (c.clears) {
        // A folder where the data file goes: the write fails after the clear.
        const auto count = board->change_count() + 1;
        std::filesystem::create_directories(desk / "pasteboard" / (std::to_string(count) + "-0-0.bin"));
        std::vector<platform::PasteboardItem> items(1);
        items[0].set_string(platform::kPasteboardTypeString, "from a peer");
        return board->clear_and_write(std::move(items));
      }
      if (c.user_copies) {
        EXPECT_TRUE(testing::copy_text_on_desk("mine again"));
      }
      return fail(ErrorKind::Other, "refused");
    });
    EXPECT_FALSE(done) << c.name;
    const auto now = static_cast<std::uint32_t>(board->change_count());
    if (c.counted) {
      EXPECT_EQ(look.written(), now) << c.name;
      EXPECT_EQ(look.sequence(), now) << c.name;
    } else {
      EXPECT_EQ(look.written(), std::nullopt) << c.name;
      EXPECT_EQ(look.sequence(), looked) << c.name;
    }
  }
}

}  // namespace
}  // namespace pondrel::mac::clipboard
