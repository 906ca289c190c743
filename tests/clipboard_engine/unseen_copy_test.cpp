// Every way a peer's content reaches this machine's pasteboard (a short
// text, an image promise, an image it received whole, a batch of files, a
// list of received files) leaves alone what the user copied since the poll
// last looked, and the poll's next look offers that copy; with nothing
// copied since, the peer's content goes on.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "clipboard/image_codec.hpp"
#include "clipboard_engine/delayed_file_list.hpp"
#include "clipboard_engine/poll.hpp"
#include "common/fnv.hpp"
#include "engine_fixture.hpp"
#include "support/standin_tools.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace cb = pondrel::clipboard;

class UnseenCopyTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    shared_->cache_dir = cache_.path();
    shared_->run_tool = pondrel::testing::standin_tool_runner();
    // Batches go on as late file items, the way a Mac without the volume
    // puts them there.
    FileListMechanisms m;
    m.pasteboard = [] { return platform::general_pasteboard(); };
    m.env = [](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD") return "1";
      return std::nullopt;
    };
    shared_->install_file_list = [m](ClipboardShared& shared, std::uint64_t batch,
                                     const std::vector<wire::ClipFileEntry>& entries, std::vector<SharedStream> streams,
                                     bool cut, const OutboundSender& outbound) {
      return set_delayed_file_list(shared, batch, entries, std::move(streams), cut, outbound, m);
    };
  }

  // An image the peer sends whole for a request of this machine's own.
  void receive_image(std::uint64_t transfer_id) {
    const std::vector<std::uint8_t> pixels{10, 20, 30, 255};
    const auto png = *cb::encode_png(1, 1, pixels);
    {
      std::lock_guard lock(shared_->image_requests->mutex);
      shared_->image_requests->map[transfer_id] = ImageRequest{4100, cb::kFormatPng, 0, {}};
    }
    handle(wire::ClipImageEncodedStart{transfer_id, cb::kFormatPng, png.size(), fnv1a_64(png)});
    handle(wire::ClipImageChunk{transfer_id, 0, png});
    handle(wire::ClipImageEnd{transfer_id});
  }

  pondrel::testing::TempDir cache_{"clipboard-cache"};
  PublishState poll_;
};

TEST_F(UnseenCopyTest, APeersContentOfEveryKindLeavesTheUsersUnseenCopyToBeOffered) {
  std::uint64_t next_id = 500;
  struct Case {
    const char* name;
    std::function<void()> arrive;
  };
  const std::vector<Case> cases = {
      {"a short text", [&] { handle(wire::ClipText{"from a peer"}); }},
      {"an image offer", [&] { handle(wire::ClipImageOffer{++next_id, {cb::kFormatPng}}); }},
      {"an image received whole", [&] { receive_image(++next_id); }},
      {"a file batch",
       [&] {
         const auto batch = ++next_id;
         handle(wire::ClipFilesOffer{batch, {{++next_id, wire::ClipFileKind::File, std::nullopt, "a.txt", "a.txt", 3, 0}},
                                     false});
       }},
      {"a list of received files",
       [&] {
         const auto received = cache_.path() / ("received-" + std::to_string(++next_id) + ".txt");
         std::ofstream(received) << "received";
         handle(wire::ClipFileList{{received.string()}});
       }},
  };
  for (const bool copied : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (copied ? ", the user copied" : ", nothing copied");
      handle(wire::ClipText{"seen"});
      // The poll has looked at that (its first pass after a remote write
      // only notes the write).
      for (int pass = 0; pass < 2; ++pass) poll_pass(*shared_, sender_, poll_);
      ASSERT_TRUE(nothing_sent()) << name;
      if (copied) copy_text("mine");
      const auto before = change_count();
      c.arrive();
      if (!copied) {
        EXPECT_NE(change_count(), before) << name << ": nothing written";
        // Whatever the peer's content asked for (an image's request) goes.
        while (next_sent(std::chrono::milliseconds(20))) {
        }
        continue;
      }
      EXPECT_EQ(change_count(), before) << name << ": the copy was written over";
      EXPECT_EQ(pasteboard_text(), "mine") << name;
      poll_pass(*shared_, sender_, poll_);
      const auto sent = next_sent(std::chrono::milliseconds(100));
      const auto* text = sent ? std::get_if<wire::ClipText>(&*sent) : nullptr;
      EXPECT_TRUE(text != nullptr && text->data == "mine") << name << ": the copy was not offered at the poll's next look";
      // The next case starts from a pasteboard the poll has looked at.
      while (next_sent(std::chrono::milliseconds(20))) {
      }
      looked();
    }
  }
}

}  // namespace
}  // namespace pondrel::clipboard_engine
