#include "clipboard_engine/poll.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "clipboard/content_hash.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;

TEST(ShouldPublish, RulesBySequenceSignatureAndRemoteHash) {
  constexpr std::uint64_t kRemote = 99;
  struct Case {
    std::string name;
    PublishState before;
    std::uint64_t signature;
    std::optional<std::uint32_t> sequence;
    bool publish;
    PublishState after;
  };
  const Case cases[] = {
      {"no count: new content", {5, 3}, 7, std::nullopt, true, {7, std::nullopt}},
      {"no count: same content", {7, std::nullopt}, 7, std::nullopt, false, {7, std::nullopt}},
      {"no count: remote content", {5, 3}, kRemote, std::nullopt, false, {5, 3}},
      {"no count: nothing", {5, 3}, 0, std::nullopt, false, {5, 3}},
      {"first pass publishes what is there", {}, 7, 1, true, {7, 1}},
      {"first pass with remote content", {}, kRemote, 1, false, {kRemote, 1}},
      {"remote content at a new count", {5, 3}, kRemote, 4, false, {kRemote, 4}},
      {"remote content at the same count", {5, 3}, kRemote, 3, false, {5, 3}},
      {"same content copied again", {7, 3}, 7, 4, true, {7, 4}},
      {"new content at the same count", {5, 3}, 7, 3, true, {7, 3}},
      {"nothing new", {7, 3}, 7, 3, false, {7, 3}},
  };
  for (const auto& c : cases) {
    PublishState state = c.before;
    EXPECT_EQ(should_publish_local_change(c.signature, c.sequence, state, kRemote), c.publish) << c.name;
    EXPECT_EQ(state.last_signature, c.after.last_signature) << c.name;
    EXPECT_EQ(state.last_sequence, c.after.last_sequence) << c.name;
  }
}

TEST(ScreenMarker, OnlyWhiteSpaceMayStandBeforeIt) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Pondrel-Screen/1:abc", true},
      {" \t\n\u00a0\u3000\u2028Pondrel-Screen/1:", true},
      {"x Pondrel-Screen/1:", false},
      {"\u200bPondrel-Screen/1:", false},  // zero-width space is not white space
      {"Pondrel-Screen/2:", false},
      {"", false},
      {"\xff Pondrel-Screen/1:", false},
  };
  for (auto [text, marked] : cases) EXPECT_EQ(starts_with_screen_marker(text), marked) << text;
}

class PollTest : public testing::EngineTest {
 protected:
  PassResult pass() { return poll_pass(*shared_, sender_, state_); }
  PublishState state_;
};

TEST_F(PollTest, NewLocalTextIsPublishedOncePerCopy) {
  copy_text("first");
  EXPECT_EQ(pass(), PassResult::Continue);
  EXPECT_EQ(expect_sent<wire::ClipText>().data, "first");
  pass();
  EXPECT_TRUE(nothing_sent());
  copy_text("first");  // copied again: a new change count
  pass();
  EXPECT_EQ(expect_sent<wire::ClipText>().data, "first");
}

TEST_F(PollTest, TextThatCameFromAPeerIsNotSentBack) {
  copy_text("local");
  pass();
  expect_sent<wire::ClipText>();
  handle(wire::ClipText{"from a peer"});
  const auto count = change_count();
  pass();  // skipped: remote content was just applied
  pass();  // the change count moved, but the content is the peer's
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(change_count(), count);
  EXPECT_EQ(state_.last_sequence, static_cast<std::uint32_t>(count));
  // What the user copies after the peer's text is published again.
  copy_text("mine");
  pass();
  EXPECT_EQ(expect_sent<wire::ClipText>().data, "mine");
}

// The state letter of one of this process's threads ('S': asleep, as on a
// lock another thread holds).
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto paren = line.rfind(") ");
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// The count moves as a write starts, so a pass may read it while the engine
// still writes a peer's text; another peer's content may be announced
// meanwhile, and last_remote_hash be that content's. Once the pass reads
// the pasteboard, the text is still known for the peer's, and not offered
// back as the user's.
TEST_F(PollTest, APeersTextBeingWrittenAsThePassReadsTheCountIsNotOfferedBack) {
  copy_text("mine");
  pass();
  expect_sent<wire::ClipText>();
  std::atomic<pid_t> poll_thread{0};
  std::jthread poll;  // joined after the engine's hold below ends, whatever happens
  {
    // The engine writes the text holding the backend, the text remembered
    // first; a pass during the write has taken the flag.
    auto engine = mac::clipboard::ensure_backend(*shared_->backend, false);
    ASSERT_TRUE(engine);
    clipboard::remember_remote_content(shared_->echo, clipboard::content_hash_text("from a peer"));
    shared_->echo.remote_applied = false;
    auto written = mac::clipboard::backend_write_text(engine->backend, "from a peer");
    ASSERT_TRUE(written);
    poll = std::jthread([&] {
      poll_thread = ::gettid();
      pass();
    });
    // The pass has read the count and waits (for the backend, or for the
    // Finder's answer on the way there).
    ASSERT_TRUE(pondrel::testing::wait_until([&] { return poll_thread != 0 && thread_state(poll_thread) == 'S'; }));
    shared_->echo.written_text_sequence = static_cast<std::uint32_t>(change_count());
    std::lock_guard lock(shared_->echo.mutex);
    shared_->echo.last_remote_hash = clipboard::content_hash_text("another peer's files, announced");
  }
  poll.join();
  EXPECT_TRUE(nothing_sent());
}

TEST_F(PollTest, LargeTextIsOfferedWithItsChecksum) {
  const std::string text(kSmallTextLimit + 1, 'L');
  copy_text(text);
  pass();
  const auto offer = expect_sent<wire::ClipTextOffer>();
  EXPECT_EQ(offer.size, text.size());
  EXPECT_EQ(offer.checksum, fnv1a_64(text));
  std::lock_guard lock(shared_->local_text_offers.mutex);
  EXPECT_TRUE(shared_->local_text_offers.map.contains(offer.offer_id));
}

TEST_F(PollTest, MarkedTextStaysHome) {
  copy_text("  Pondrel-Screen/1:session");
  pass();
  EXPECT_TRUE(nothing_sent());
  copy_text("x Pondrel-Screen/1:session");
  pass();
  EXPECT_EQ(expect_sent<wire::ClipText>().data, "x Pondrel-Screen/1:session");
}

TEST_F(PollTest, CountsOfInstalledRemoteContentAreSkipped) {
  copy_text("installed");
  shared_->installs->change_count = static_cast<std::uint32_t>(change_count());
  pass();
  shared_->installs->change_count = 0;
  EXPECT_TRUE(nothing_sent());
  shared_->installs->image_change_count = static_cast<std::uint32_t>(change_count());
  pass();
  EXPECT_TRUE(nothing_sent());
}

TEST_F(PollTest, WithoutAPasteboardNothingIsPublishedAndTheFailureIsReported) {
  CapturedLog log;
  std::filesystem::create_directories(desk_ / "pasteboard");
  std::ofstream(desk_ / "pasteboard" / "unavailable").put('\n');
  EXPECT_EQ(pass(), PassResult::Continue);
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has("[clip:poll] clipboard backend still unavailable: NSPasteboard generalPasteboard returned null"));
}

TEST_F(PollTest, TheThreadEndsWhenTheOutboundChannelCloses) {
  copy_text("last words");
  int sleeps = 0;
  run_clipboard_poll(shared_, sender_, [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, kPollPeriod);
    if (++sleeps == 2) {
      copy_text("again");
      outbound_.close();
    }
  });
  EXPECT_EQ(sleeps, 2);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
