// Clipboard text between real cores on loopback: copied on one simulated
// desk, on the others' pasteboards, and never echoed back.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/cores.hpp"
#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

std::string paste(Machine& m) { return m.sim({"paste"}).stdout_text; }

// Cores on ephemeral loopback ports with one share; the first connects to
// the others by hand.
struct Share {
  explicit Share(std::size_t count) : cores(count) {
    for (auto& c : cores) {
      c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
      all.push_back(&c);
    }
    start_all(all);
    EXPECT_TRUE(share(all, "Clip Share", "secret"));
    EXPECT_TRUE(pair(*all.front(), {all.begin() + 1, all.end()})) << all.front()->log();
  }
  ~Share() { stop_all(all); }
  std::deque<Core> cores;
  std::vector<Core*> all;
};

TEST(ClipboardText, ACopiedTextReachesEveryCoreAndIsNotEchoedBack) {
  Share share(3);
  auto& a = share.cores[0].m;
  a.sim({"copy-text", "shared words"});
  const auto count = change_count(a);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return paste(share.cores[1].m) == "shared words" && paste(share.cores[2].m) == "shared words"; }))
      << share.cores[1].log();
  // One poll period (350 ms) plus a margin for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  std::this_thread::sleep_for(1200ms);  // several poll periods on every core
  EXPECT_EQ(change_count(a), count);
  EXPECT_EQ(paste(a), "shared words");
}

TEST(ClipboardText, LargeTextsAreOfferedStreamedAndArriveWhole) {
  Share share(2);
  auto& a = share.cores[0].m;
  auto& b = share.cores[1].m;
  struct Case {
    std::size_t size;
    bool offered;
  };
  std::size_t offers_seen = 0;
  for (const Case c : {Case{524288, false}, Case{524289, true}, Case{5 * 1024 * 1024 + 1, true}}) {
    // Three-byte characters: chunk boundaries fall inside them.
    std::string text;
    while (text.size() + 3 <= c.size) text += "€";
    text.append(c.size - text.size(), 'x');
    ASSERT_TRUE(a.copy_text(text));
    ASSERT_TRUE(wait_until([&] { return paste(b) == text; }, 30s)) << c.size;
    const std::size_t offers = share.cores[1].count("[clip:text] offer_received");
    EXPECT_EQ(offers, offers_seen + (c.offered ? 1 : 0)) << c.size;
    offers_seen = offers;
  }
  EXPECT_NE(share.cores[1].log().find("[clip:text] recv_end transfer="), std::string::npos);
  // Each offer was requested once and sent once, whole.
  EXPECT_TRUE(wait_until([&] { return share.cores[0].count("[clip:text] send_end transfer=") == offers_seen; }))
      << share.cores[0].log();
  EXPECT_EQ(share.cores[0].count("[clip:text] send_start transfer="), offers_seen) << share.cores[0].log();
  EXPECT_EQ(share.cores[0].count("[clip:text] send waits"), 0u) << share.cores[0].log();
}

}  // namespace
}  // namespace pondrel::e2e
