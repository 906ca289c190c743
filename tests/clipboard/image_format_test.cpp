#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clipboard/image_format.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard {
namespace {

namespace fs = std::filesystem;

TEST(ImageFormat, NamesAndTypeTables) {
  const std::pair<ImageFormat, std::string_view> names[] = {
      {0, "unknown"}, {1, "png"}, {2, "jpeg"}, {3, "tiff"}, {4, "gif"}, {5, "dib"}, {6, "unknown"}};
  for (auto [code, name] : names) EXPECT_EQ(image_format_name(code), name);

  const std::pair<std::string_view, std::optional<ImageFormat>> types[] = {
      {"public.png", 1},        {"Apple PNG pasteboard type", 1}, {"PNG", 1},
      {"public.jpg", 2},        {"JPEG", 2},                      {"NeXT TIFF v4.0 pasteboard type", 3},
      {"TIFF", 3},              {"com.compuserve.gif", 4},        {"GIF", 4},
      {"public.heic", std::nullopt}, {"png", std::nullopt},       {"com.microsoft.bmp", std::nullopt},
  };
  for (auto [type, code] : types) EXPECT_EQ(image_format_of_pasteboard_type(type), code) << type;
  // Every name of a format maps back to it.
  for (ImageFormat f = 1; f <= 4; ++f)
    for (auto t : image_type_names(f)) EXPECT_EQ(image_format_of_pasteboard_type(t), f) << t;
  EXPECT_TRUE(image_type_names(5).empty());
}

TEST(ImageFormat, OfferTypesKeepRepeatsInOrder) {
  using V = std::vector<std::string_view>;
  const std::vector<ImageFormat> png_and_dib{1, 5};
  EXPECT_EQ(pasteboard_types_for_formats(png_and_dib), (V{"public.png", "public.png", "public.tiff"}));
  const std::vector<ImageFormat> all{2, 3, 4, 9};
  EXPECT_EQ(pasteboard_types_for_formats(all), (V{"public.jpeg", "public.tiff", "com.compuserve.gif"}));
  EXPECT_TRUE(pasteboard_types_for_formats({}).empty());
}

class DetectTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, std::string_view bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  const ::pondrel::testing::TempDir dir_{"pondrel-detect"};
};

using namespace std::string_view_literals;
constexpr auto kPngMagic = "\x89PNG\r\n\x1a\n...."sv;

TEST_F(DetectTest, ByNameThenBySignature) {
  struct Case {
    std::string name;
    std::string_view bytes;
    std::optional<ImageFormat> format;
  };
  const Case cases[] = {
      {"photo.JPG", kPngMagic, 2},  // the name wins, the file is not read
      {"image.bin", kPngMagic, 1},
      {"short.bin", "\x89PNG\r\n\x1a"sv, std::nullopt},
      {"three.bin", "\xff\xd8\xff"sv, 2},
      {"anim", "GIF87a"sv, 4},
      {"anim2", "GIF89a-----"sv, 4},
      {"le.dat", "II*\0rest"sv, 3},
      {"be.dat", "MM\0*rest"sv, 3},
      {"bm.dat", "BM......"sv, std::nullopt},  // BMP files are not images here
      {"empty", ""sv, std::nullopt},
      {".png", kPngMagic, 1},  // no extension: found by content
      {"pic.tiff", "", 3},
      {"pic.gif", "", 4},
  };
  for (const auto& c : cases) {
    auto r = detect_image_file_format(write(c.name, c.bytes));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.format) << c.name;
  }
  EXPECT_TRUE(detect_image_file_format(dir_ / "missing.png"));  // the name alone decides
  auto missing = detect_image_file_format(dir_ / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST_F(DetectTest, FirstImageSkipsFoldersMissingAndUnknownFiles) {
  fs::create_directories(dir_ / "folder.png");
  std::vector<fs::path> paths{dir_ / "folder.png", dir_ / "gone.png", write("text.txt", "hello"),
                              write("b.gif", "GIF89a"), write("a.png", kPngMagic)};
  EXPECT_EQ(first_image_file_format(paths), 4);
  fs::create_symlink(dir_ / "a.png", dir_ / "link");
  std::vector<fs::path> via_link{dir_ / "link"};
  EXPECT_EQ(first_image_file_format(via_link), 1);
  std::vector<fs::path> none{dir_ / "text.txt", dir_ / "folder.png"};
  EXPECT_EQ(first_image_file_format(none), std::nullopt);
}

}  // namespace
}  // namespace pondrel::clipboard
