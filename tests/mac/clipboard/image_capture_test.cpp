#include "mac/clipboard/image_capture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/pasteboard.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::clipboard {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::PasteboardItem;

class ImageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = desk_ / "files";
    fs::create_directories(files_);
    ::setenv("PONDREL_TOOL_ROOT", (desk_ / "tools").c_str(), 1);  // no Finder to ask
  }
  void write(std::vector<PasteboardItem> items) {
    ASSERT_TRUE(platform::general_pasteboard()->clear_and_write(std::move(items)));
  }
  PasteboardItem typed(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    PasteboardItem it;
    for (auto [type, data] : entries) it.set_string(type, data);
    return it;
  }
  PasteboardItem url_of(const fs::path& p) {
    return typed({{platform::kPasteboardTypeFileUrl, platform::file_url_for_path(p.string())}});
  }
  fs::path make_file(const std::string& name, std::string_view content) {
    auto p = files_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::optional<std::string> capture(pondrel::clipboard::ImageFormat format) {
    auto r = capture_image_data(format);
    EXPECT_TRUE(r) << r.error().text;
    if (!r || !*r) return std::nullopt;
    return std::string((*r)->begin(), (*r)->end());
  }
  testing::SimDesk desk_;
  fs::path files_;
};

TEST_F(ImageCaptureTest, PasteboardTypesInTheirOrder) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries;
    pondrel::clipboard::ImageFormat format;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"png", {{"public.png", "PNG!"}}, 1, "PNG!"},
      {"the preferred type first", {{"PNG", "old"}, {"public.png", "new"}}, 1, "new"},
      {"a later name of the format", {{"public.jpg", "JPG!"}}, 2, "JPG!"},
      {"an empty type is passed over", {{"public.tiff", ""}, {"TIFF", "tiff"}}, 3, "tiff"},
      {"a raw bitmap reads PNG first", {{"public.tiff", "tiff"}, {"public.png", "png"}}, 5, "png"},
      {"a raw bitmap falls back to TIFF", {{"public.tiff", "tiff"}}, 5, "tiff"},
      {"another format is not there", {{"public.png", "PNG!"}}, 4, std::nullopt},
      {"codes without types", {{"public.png", "PNG!"}}, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    write({typed(c.entries)});
    EXPECT_EQ(capture(c.format), c.bytes) << c.name;
  }
}

TEST_F(ImageCaptureTest, CopiedImageFiles) {
  const auto empty = make_file("a-empty.png", "");
  const auto text = make_file("b-notes.txt", "words");
  const auto png = make_file("c-photo.png", "png bytes");
  const auto gif = make_file("d-anim.bin", "GIF89a and the rest");
  write({url_of(empty), url_of(text), url_of(png), url_of(gif)});
  EXPECT_EQ(capture(1), "png bytes");  // the empty one is passed over
  EXPECT_EQ(capture(4), "GIF89a and the rest");
  EXPECT_EQ(capture(2), std::nullopt);
  EXPECT_EQ(capture(6), std::nullopt);

  write({url_of(empty)});
  EXPECT_EQ(capture(1), std::nullopt);

  // Bytes under a type win over a copied file.
  auto both = url_of(png);
  both.set_string("public.png", "from the pasteboard");
  write({both});
  EXPECT_EQ(capture(1), "from the pasteboard");
}

TEST_F(ImageCaptureTest, WithoutAPasteboardTheReadFails) {
  fs::create_directories(desk_ / "pasteboard");
  std::ofstream(desk_ / "pasteboard" / "unavailable").put('\n');
  auto r = capture_image_data(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "NSPasteboard generalPasteboard returned null");
}

}  // namespace
}  // namespace pondrel::mac::clipboard
