// What the two late data providers answer per requested type: the image
// provider's choice of format and its conversions, the file provider's
// answers from the offer and its paste gate in front of the file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "clipboard/file_names.hpp"
#include "clipboard/image_codec.hpp"
#include "clipboard_engine/file_pasteboard_provider.hpp"
#include "clipboard_engine/image_provider.hpp"
#include "input/paste_intent.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace cb = pondrel::clipboard;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(ImageProviderChoice, TheTypesOwnFormatElseTheRawBitmapElseNothing) {
  using F = std::vector<cb::ImageFormat>;
  struct Case {
    F offered;
    std::string_view type;
    std::optional<cb::ImageFormat> selected;
  };
  const Case cases[] = {
      {{cb::kFormatPng, cb::kFormatTiff}, "public.tiff", cb::kFormatTiff},
      {{cb::kFormatDib}, "public.tiff", cb::kFormatDib},
      {{cb::kFormatPng, cb::kFormatDib}, "public.png", cb::kFormatPng},
      {{cb::kFormatJpeg}, "public.png", std::nullopt},
      {{cb::kFormatDib}, "public.utf8-plain-text", std::nullopt},
      {{cb::kFormatJpeg}, "public.jpeg", cb::kFormatJpeg},
  };
  for (const auto& c : cases) EXPECT_EQ(select_image_format(c.offered, c.type), c.selected) << c.type;
}

TEST(ImageProviderChoice, ConversionsGiveOnlyPngAndTiff) {
  const Bytes rgba{1, 2, 3, 255, 4, 5, 6, 7};
  const Bytes png = *cb::encode_png(2, 1, rgba);
  auto tiff = convert_image_for_type(png, cb::kFormatPng, "public.tiff");
  ASSERT_TRUE(tiff);
  auto back = cb::decode_image_data(cb::kFormatTiff, *tiff);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->pixels, rgba);
  EXPECT_EQ(convert_image_for_type(png, cb::kFormatPng, "public.png"), png);

  auto jpeg = convert_image_for_type(png, cb::kFormatPng, "public.jpeg");
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(jpeg.error().text, "cannot produce pasteboard type public.jpeg");
  auto unknown = convert_image_for_type(png, 9, "public.png");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "unsupported delayed image format unknown");
  EXPECT_FALSE(convert_image_for_type(Bytes{1, 2, 3}, cb::kFormatPng, "public.tiff"));
}

// A pasteboard that only says where a Finder paste goes.
struct FinderPasteboard final : platform::Pasteboard {
  std::optional<std::string> location;
  std::int64_t change_count() override { return 0; }
  std::optional<std::string> available_type(std::span<const std::string>) override { return std::nullopt; }
  std::optional<Bytes> data_for_type(std::string_view) override { return std::nullopt; }
  std::optional<Bytes> item_data_for_type(std::size_t, std::string_view) override { return std::nullopt; }
  Result<std::vector<platform::PasteboardItem>> items() override { return std::vector<platform::PasteboardItem>{}; }
  std::vector<std::string> strings_for_type(std::string_view) override { return {}; }
  std::vector<std::string> urls() override { return {}; }
  Result<std::int64_t> clear_and_write(std::vector<platform::PasteboardItem>) override { return 0; }
  std::optional<std::string> paste_location() override { return location; }
};

class FilePasteboardProviderTest : public ::testing::Test {
 protected:
  FilePasteboardProviderTest() {
    entry_->name = "Quarterly report.pdf";
    entry_->batch_id = 7;
    entry_->file_id = 9;
    fetch_.materialize = [this](RemoteFileEntry&) -> Result<fs::path> {
      ++fetches_;
      return dir_.path() / "cache" / "Quarterly report.pdf";
    };
    fetch_.fetch_to = [this](RemoteFileEntry&, const fs::path& to) -> Result<void> {
      ++fetches_;
      fetched_to_ = to;
      return {};
    };
  }
  std::optional<std::string> provide(std::string_view type) {
    FilePasteboardProvider provider(entry_, intent_, fetch_, clock_);
    platform::PasteboardItem item;
    provider.provide_data(board_, item, type);
    const auto* data = item.data_for_type(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }

  pondrel::testing::TempDir dir_{"file-pasteboard-provider"};
  ManualClock clock_;
  FinderPasteboard board_;
  std::shared_ptr<RemoteFileEntry> entry_ = std::make_shared<RemoteFileEntry>();
  std::shared_ptr<input::PasteIntent> intent_ = std::make_shared<input::PasteIntent>();
  FileFetch fetch_;
  int fetches_ = 0;
  std::optional<fs::path> fetched_to_;
};

TEST_F(FilePasteboardProviderTest, PromiseTypesAreAnsweredFromTheOfferAlone) {
  const std::string ext[] = {"pdf"};
  const Bytes plist = platform::property_list_from_strings(ext);
  struct Case {
    std::string_view type;
    std::optional<std::string> answer;
    std::string line;  // the one line the answer logs
  };
  const Case cases[] = {
      {"com.apple.pasteboard.promised-file-content-type", std::string(cb::promise_file_type("Quarterly report.pdf")),
       "[clip:file] macOS provided promised content type batch=7 file=9 "
       "type=com.apple.pasteboard.promised-file-content-type"},
      {"com.apple.pasteboard.promised-file-name", "Quarterly report.pdf",
       "[clip:file] macOS provided promised file name batch=7 file=9 type=com.apple.pasteboard.promised-file-name"},
      {"com.apple.pasteboard.promised-suggested-file-name", "Quarterly report.pdf",
       "[clip:file] macOS provided promised file name batch=7 file=9 "
       "type=com.apple.pasteboard.promised-suggested-file-name"},
      {"com.apple.pasteboard.NSFilePromiseID", "pondrel-7-9",
       "[clip:file] macOS provided promise id batch=7 file=9 type=com.apple.pasteboard.NSFilePromiseID"},
      {"NSFilesPromisePboardType", std::string(plist.begin(), plist.end()),
       "[clip:file] macOS provided legacy file promise batch=7 file=9 ext=pdf type=NSFilesPromisePboardType"},
      {"Apple files promise pasteboard type", std::string(plist.begin(), plist.end()),
       "[clip:file] macOS provided legacy file promise batch=7 file=9 ext=pdf type=Apple files promise pasteboard type"},
      {"public.utf8-plain-text", std::nullopt,
       "[clip:file] macOS data provider unsupported type public.utf8-plain-text batch=7 file=9"},
  };
  for (const auto& c : cases) {
    pondrel::testing::LogCapture log;
    EXPECT_EQ(provide(c.type), c.answer) << c.type;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_TRUE(lines[0].ends_with("] " + c.line)) << lines[0];
  }
  EXPECT_EQ(fetches_, 0);
}

TEST_F(FilePasteboardProviderTest, FileUrlsWaitForThePasteGate) {
  // An intent noted 15 s ago still counts; a moment later it does not, and
  // nothing is fetched.
  intent_->note(clock_);
  clock_.advance(std::chrono::milliseconds(15000));
  const std::string cached = platform::file_url_for_path((dir_.path() / "cache" / "Quarterly report.pdf").string());
  EXPECT_EQ(provide("public.file-url"), cached);
  EXPECT_EQ(fetches_, 1);
  clock_.advance(std::chrono::milliseconds(1));
  for (auto type : {"public.file-url", "com.apple.pasteboard.promised-file-url"})
    EXPECT_EQ(provide(type), std::nullopt) << type;
  EXPECT_EQ(fetches_, 1);

  // A Finder paste shows its folder: the file goes straight there under a
  // free name, without a noted intent.
  board_.location = dir_.path().string();
  std::ofstream(dir_.path() / "Quarterly report.pdf") << "already here";
  const fs::path expected = dir_.path() / "Quarterly report 2.pdf";
  EXPECT_EQ(provide("com.apple.pasteboard.promised-file-url"), platform::file_url_for_path(expected.string()));
  EXPECT_EQ(fetched_to_, expected);
  // The plain file URL type uses the paste cache even then.
  EXPECT_EQ(provide("public.file-url"), cached);
  EXPECT_EQ(fetches_, 3);

  fetch_.materialize = [](RemoteFileEntry&) -> Result<fs::path> { return fail(ErrorKind::TimedOut, "peer silent"); };
  EXPECT_EQ(provide("public.file-url"), std::nullopt);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
