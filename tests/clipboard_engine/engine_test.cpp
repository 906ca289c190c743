#include "clipboard_engine/engine.hpp"

#include <fstream>

#include "clipboard/content_hash.hpp"
#include "engine_fixture.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;

class EngineDispatchTest : public testing::EngineTest {};

TEST_F(EngineDispatchTest, EveryClipboardKindHasAHandlerAndNothingElseDoes) {
  struct Case {
    wire::Message message;
    std::optional<std::string_view> handler;
  };
  const Case cases[] = {
      {wire::ClipText{}, "text"},
      {wire::ClipTextOffer{}, "text offer"},
      {wire::ClipTextRequest{}, "text request"},
      {wire::ClipTextStart{}, "text stream"},
      {wire::ClipTextChunk{}, "text stream"},
      {wire::ClipTextEnd{}, "text stream"},
      {wire::ClipImageOffer{}, "image offer"},
      {wire::ClipImageRequest{}, "image request"},
      {wire::ClipImageStart{}, "image stream"},
      {wire::ClipImageEncodedStart{}, "image stream"},
      {wire::ClipImageChunk{}, "image stream"},
      {wire::ClipImageEnd{}, "image stream"},
      {wire::ClipFilesOffer{}, "file offer"},
      {wire::ClipFilesRequest{}, "file request"},
      {wire::ClipFilesRequestRange{}, "file request"},
      {wire::ClipFileStart{}, "file stream"},
      {wire::ClipFileChunk{}, "file stream"},
      {wire::ClipFileEnd{}, "file stream"},
      {wire::ClipFilesEnd{}, "file batch end"},
      {wire::ClipFileList{}, "file list"},
      {wire::ClipFilesCancel{}, "file cancel"},
      {wire::ClipFilesMoved{}, "file move"},
      {wire::Heartbeat{}, std::nullopt},
      {wire::ScreenInfo{}, std::nullopt},
      {wire::MouseMove{}, std::nullopt},
      {wire::ScreenshotRequest{}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clipboard_handler_name(c.message), c.handler) << wire::message_kind_name(c.message);
}

TEST_F(EngineDispatchTest, MessagesOutsideTheClipboardChangeNothing) {
  CapturedLog log;
  const auto count = change_count();
  handle(wire::Heartbeat{});
  handle(wire::ScreenInfo{});
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(change_count(), count);
  EXPECT_EQ(log.text(), "");
}

TEST_F(EngineDispatchTest, SmallTextIsWrittenAndRememberedAsRemote) {
  handle(wire::ClipText{"hello"});
  EXPECT_EQ(pasteboard_text(), "hello");
  EXPECT_TRUE(shared_->echo.remote_applied.load());
  std::lock_guard lock(shared_->echo.mutex);
  EXPECT_EQ(shared_->echo.last_remote_hash, clipboard::content_hash_text("hello"));
}

TEST_F(EngineDispatchTest, TextWithoutAPasteboardIsDroppedQuietlyButStillRemembered) {
  CapturedLog log;
  std::filesystem::create_directories(desk_ / "pasteboard");
  std::ofstream(desk_ / "pasteboard" / "unavailable").put('\n');
  handle(wire::ClipText{"lost"});
  EXPECT_EQ(log.text(), "");
  std::lock_guard lock(shared_->echo.mutex);
  EXPECT_EQ(shared_->echo.last_remote_hash, clipboard::content_hash_text("lost"));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
