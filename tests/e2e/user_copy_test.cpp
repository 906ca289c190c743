// The user's own copy against a peer's content arriving at the same time:
// real cores, and a peer that speaks the wire so the test decides when its
// text ends.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <span>

#include "common/fnv.hpp"
#include "e2e/paste_peers.hpp"
#include "e2e/test_peer.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::e2e {
namespace {

// A peer of desk A streams a large text to A. The user on A copies a folder
// after the text's last chunk is in, and its end follows at once: well
// inside the 350 ms before A's poll looks at the pasteboard. The folder
// stays on A's pasteboard, and it is offered: the peer hears of it, and B
// pastes it.
TEST(UserCopy, AFolderCopiedAsAPeersTextEndsStaysAndReachesTheOtherDesks) {
  PastePeers p("user-copy-b", "User Copy Share");
  TestPeer peer("user-copy-peer", "User Copy Share", "secret", TestPeer::Mode::Wire);
  ASSERT_TRUE(peer.dial(p.a.addr())) << p.a.log();
  ASSERT_TRUE(wait_until([&] { return p.a.connected() == 2; })) << p.a.log();

  std::string text;
  while (text.size() < 2 * 1024 * 1024) text += "a line of the peer's text\n";
  peer.send(wire::ClipTextOffer{59, text.size(), fnv1a_64(text)});
  const auto request = peer.next_of<wire::ClipTextRequest>(kDeadline);
  ASSERT_TRUE(request) << p.a.log();
  const std::uint64_t id = request->transfer_id;
  peer.send(wire::ClipTextStart{id, text.size(), fnv1a_64(text)});
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::uint32_t seq = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 16384, ++seq) {
    const auto piece = bytes.subspan(at, std::min<std::size_t>(16384, bytes.size() - at));
    ASSERT_TRUE(peer.send_waiting(wire::ClipTextChunk{id, seq, {piece.begin(), piece.end()}}, kDeadline));
  }
  ASSERT_TRUE(p.a.p.wait_for_stderr(
      fmt::format("[clip:text] recv_progress transfer={} received={}/{}", id, text.size(), text.size())))
      << p.a.log();

  const auto folder = p.a.m.root / "report";
  fs::create_directories(folder / "figures");
  std::ofstream(folder / "notes.txt") << "the user's notes";
  std::ofstream(folder / "figures" / "one.bin", std::ios::binary) << std::string(70000, 'f');
  const auto copied = p.a.m.sim({"copy-files", folder.string()});
  ASSERT_EQ(copied.status.code, 0) << copied.stderr_text;
  peer.send(wire::ClipTextEnd{id});

  ASSERT_TRUE(p.a.p.wait_for_stderr(fmt::format("[clip:text] recv_end transfer={}", id))) << p.a.log();
  EXPECT_EQ(p.a.count(fmt::format("[clip:text] recv_end transfer={} ok", id)), 0u) << p.a.log();
  const auto offer = peer.next_of<wire::ClipFilesOffer>(kDeadline);
  ASSERT_TRUE(offer) << "A did not offer the folder: " << p.a.log();
  EXPECT_TRUE(std::ranges::any_of(offer->files, [](const auto& f) { return f.name == "notes.txt"; }));
  ASSERT_TRUE(wait_until([&] { return p.b.count(kWebDavInstalled) >= 1; })) << p.b.log();
  expect_tree_copied(folder, p.paste_on_b("pasted") / "report");
  EXPECT_EQ(p.a.m.sim({"paste", "--type", std::string(platform::kPasteboardTypeFileUrl)}).stdout_text,
            platform::file_url_for_path(folder.string()))
      << p.a.log();
}

}  // namespace
}  // namespace pondrel::e2e
