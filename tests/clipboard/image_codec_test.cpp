#include <gtest/gtest.h>

#include <cstdlib>

#include "clipboard/image_codec.hpp"
#include "clipboard/image_fixtures.hpp"

namespace pondrel::clipboard {
namespace {

using namespace testing;

Bytes rgb_of(const Bytes& rgba) {
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

TEST(ImageCodec, PngAndTiffRoundTripExactly) {
  auto px = pattern_rgba();
  // A nearly transparent pixel too: its colour must not be lost to a
  // premultiplied read.
  px[4] = 4, px[5] = 5, px[6] = 6, px[7] = 7;
  for (auto [format, encode] : {std::pair{ImageFileFormat::Png, &encode_png}, std::pair{ImageFileFormat::Tiff, &encode_tiff}}) {
    auto bytes = encode(kPatternWidth, kPatternHeight, px);
    ASSERT_TRUE(bytes) << bytes.error().text;
    auto image = decode_image_bytes(format, *bytes);
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->width, kPatternWidth);
    EXPECT_EQ(image->height, kPatternHeight);
    EXPECT_EQ(image->pixels, px) << "format " << static_cast<int>(format);
  }
}

TEST(ImageCodec, EncodersRefuseAPayloadOfTheWrongSize) {
  Bytes fifteen(15, 0);
  for (auto encode : {&encode_png, &encode_tiff}) {
    auto r = encode(2, 2, fifteen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(r.error().text, "invalid RGBA image payload: expected 16 bytes, got 15");
  }
}

TEST(ImageCodec, JpegDecodesColourAndGreyToOpaqueRgba) {
  Bytes rgb(8 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
  // A progressive file keeps all its coefficients in memory while it decodes.
  for (bool progressive : {false, true}) {
    auto colour = decode_image_bytes(ImageFileFormat::Jpeg, make_jpeg(8, 8, rgb, false, progressive));
    ASSERT_TRUE(colour) << colour.error().text;
    EXPECT_EQ(colour->width, 8u);
    EXPECT_NEAR(colour->pixels[0], 200, 3);
    EXPECT_NEAR(colour->pixels[1], 100, 3);
    EXPECT_NEAR(colour->pixels[2], 50, 3);
    EXPECT_EQ(colour->pixels[3], 255);
  }

  Bytes grey(5 * 3, 77);
  auto g = decode_image_bytes(ImageFileFormat::Jpeg, make_jpeg(5, 3, grey, true));
  ASSERT_TRUE(g) << g.error().text;
  EXPECT_EQ(g->pixels.size(), 5u * 3 * 4);
  EXPECT_NEAR(g->pixels[4 * 7], 77, 2);
  EXPECT_EQ(g->pixels[4 * 7 + 1], g->pixels[4 * 7]);
  EXPECT_EQ(g->pixels[4 * 7 + 3], 255);
}

TEST(ImageCodec, GifFirstFrameWithPaletteAndTransparency) {
  // 3x9 so the interlaced passes all carry rows.
  Bytes indices;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 3; ++x) indices.push_back(static_cast<std::uint8_t>((x + y) % 4));
  for (bool interlaced : {false, true}) {
    auto image = decode_image_bytes(ImageFileFormat::Gif, make_gif(3, 9, indices, interlaced));
    ASSERT_TRUE(image) << image.error().text;
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 9u);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint8_t* p = image->pixels.data() + i * 4;
      if (indices[i] == 3) {
        EXPECT_EQ(p[3], 0) << "pixel " << i;
        continue;
      }
      EXPECT_EQ(p[0], kGifPalette[indices[i]][0]) << "pixel " << i << " interlaced " << interlaced;
      EXPECT_EQ(p[1], kGifPalette[indices[i]][1]);
      EXPECT_EQ(p[2], kGifPalette[indices[i]][2]);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(ImageCodec, BmpIsReadBottomUpAndWhole) {
  const auto rgb = rgb_of(pattern_rgba());
  const auto bmp = make_bmp24(kPatternWidth, kPatternHeight, rgb);
  // Cut off inside the last row: refused rather than filled with black.
  auto cut = decode_image_bytes(ImageFileFormat::Bmp, Bytes(bmp.begin(), bmp.end() - 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text, "bmp: pixel data cut short");
  auto image = decode_image_bytes(ImageFileFormat::Bmp, bmp);
  ASSERT_TRUE(image) << image.error().text;
  ASSERT_EQ(image->pixels.size(), std::size_t{kPatternWidth} * kPatternHeight * 4);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    EXPECT_EQ(image->pixels[i * 4], rgb[i * 3]) << "pixel " << i;
    EXPECT_EQ(image->pixels[i * 4 + 1], rgb[i * 3 + 1]);
    EXPECT_EQ(image->pixels[i * 4 + 2], rgb[i * 3 + 2]);
    EXPECT_EQ(image->pixels[i * 4 + 3], 255);
  }
}

// The pixel data offset is the one field of the BMP file header that needs
// the bitmap's own header to compute. The header's fields are a peer's to
// choose, so sums that would wrap in 32 bits must be refused, not wrapped.
TEST(ImageCodec, RawBitmapGetsTheFileHeaderItsHeaderImplies) {
  auto offset_of = [](const Bytes& dib) -> std::optional<std::uint32_t> {
    auto bmp = bmp_file_from_dib(dib);
    if (!bmp) return std::nullopt;
    EXPECT_EQ(bmp->size(), dib.size() + 14);
    EXPECT_EQ((*bmp)[0], 'B');
    const std::uint32_t file_size = (*bmp)[2] | (*bmp)[3] << 8 | (*bmp)[4] << 16 | (*bmp)[5] << 24;
    EXPECT_EQ(file_size, bmp->size());
    return (*bmp)[10] | (*bmp)[11] << 8 | (*bmp)[12] << 16 | (*bmp)[13] << 24;
  };
  // A 40-byte header (unless changed) followed by `tail` bytes.
  auto info = [](std::size_t tail, std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields) {
    Bytes b(40 + tail, 0);
    b[0] = 40;
    for (auto [at, v] : fields)
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  constexpr std::size_t kSize = 0, kBits = 14, kCompression = 16, kColoursUsed = 32;
  Bytes palette{10, 20, 30, 40, 50, 60};
  Bytes core(12 + 3 * 2 + 4, 0);
  core[0] = 12;
  core[10] = 1;  // one bit: a two-entry table of 3-byte colours
  Bytes core_wide = core;
  core_wide[10] = 0xff;  // no table for more than 8 bits
  core_wide[11] = 0xff;

  struct Case {
    const char* name;
    Bytes dib;
    std::optional<std::uint32_t> offset;
  };
  const Case cases[] = {
      {"8 bits, colours used 0: the full table", make_dib8(2, 2, {0, 1, 1, 0}, palette, 0), 14u + 40 + 1024},
      {"8 bits, two colours used", make_dib8(2, 2, {0, 1, 1, 0}, palette, 2), 14u + 40 + 8},
      {"three masks", info(16, {{kBits, 32}, {kCompression, 3}}), 14u + 52},
      {"four masks", info(16, {{kBits, 32}, {kCompression, 6}}), 14u + 56},
      {"masks after a larger header are inside it", info(84, {{kSize, 124}, {kBits, 32}, {kCompression, 3}}), 14u + 124},
      {"core header", core, 14u + 12 + 6},
      {"core header, 65535 bits", core_wide, 14u + 12},
      {"32 bits, no table", info(4, {{kBits, 32}}), 14u + 40},
      {"three bytes", Bytes{40, 0, 0}, std::nullopt},
      {"core header cut short", Bytes{12, 0, 0, 0, 0, 0}, std::nullopt},
      {"header size 20", info(0, {{kSize, 20}}), std::nullopt},
      {"a table that is not there", info(0, {{kBits, 8}}), std::nullopt},
      {"masks that are not there", info(8, {{kBits, 32}, {kCompression, 3}}), std::nullopt},
      {"header past the end", info(0, {{kSize, 124}}), std::nullopt},
      {"header size 2^32 - 1", info(8, {{kSize, 0xffffffff}}), std::nullopt},
      // 40 + 4 * (2^32 - 1) wraps to 36 in 32 bits, inside the data.
      {"colours used 2^32 - 1", info(8, {{kBits, 32}, {kColoursUsed, 0xffffffff}}), std::nullopt},
      {"colours used 2^30", info(8, {{kBits, 32}, {kColoursUsed, 0x40000000}}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(offset_of(c.dib), c.offset) << c.name;
}

TEST(ImageCodec, RgbaByteCountsAreCheckedNotWrapped) {
  struct Case {
    std::uint64_t width, height, extra;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {4, 3, 0, 48},
      {4, 3, 5, 53},
      {0xffffffff, 0xffffffff, 0, std::nullopt},
      {0x80000000, 0x80000000, 0, std::nullopt},  // 2^64: would wrap to 0
      {0x80000000, 0x40000000, 0, std::uint64_t{1} << 63},
      {0x80000000, 0x40000000, std::uint64_t{1} << 63, std::nullopt},
      {0x40000000, 0x40000000, 0, std::uint64_t{1} << 62},
      {0x40000000, 0x40000000, UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::rgba_bytes(c.width, c.height, c.extra), c.bytes) << c.width << "x" << c.height;
  EXPECT_TRUE(detail::check_decode_size(8192, 16384));  // exactly the limit
  EXPECT_FALSE(detail::check_decode_size(8192, 16384, 1));
  EXPECT_FALSE(detail::check_decode_size(0x80000000, 0x80000000));
  EXPECT_FALSE(detail::check_decode_size(0, 5));
}

TEST(ImageCodec, DecodeImageDataMapsCodesToDecoders) {
  const auto px = pattern_rgba();
  auto png = encode_png(kPatternWidth, kPatternHeight, px);
  ASSERT_TRUE(png);
  auto from_png = decode_image_data(kFormatPng, *png);
  ASSERT_TRUE(from_png && *from_png);
  EXPECT_EQ((*from_png)->pixels, px);

  Bytes palette{10, 20, 30, 40, 50, 60};
  auto dib = decode_image_data(kFormatDib, make_dib8(2, 2, {0, 1, 1, 0}, palette, 2));
  ASSERT_TRUE(dib) << dib.error().text;
  ASSERT_TRUE(*dib);
  Bytes expected{10, 20, 30, 255, 40, 50, 60, 255, 40, 50, 60, 255, 10, 20, 30, 255};
  EXPECT_EQ((*dib)->pixels, expected);

  auto none = decode_image_data(kFormatDib, Bytes{1, 2, 3});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto unknown = decode_image_data(6, *png);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  // PNG bytes offered as JPEG: a decoder error, not nothing.
  EXPECT_FALSE(decode_image_data(kFormatJpeg, *png));
}

// Each file claims an image far beyond the limit but holds only a header: the
// decoder must refuse it before allocating.
TEST(ImageCodec, ImagesBeyondTheDecodeLimitAreRefused) {
  const auto px = pattern_rgba();
  auto png = encode_png(kPatternWidth, kPatternHeight, px);
  auto tiff = encode_tiff(kPatternWidth, kPatternHeight, px);
  ASSERT_TRUE(png && tiff);
  Bytes rgb(8 * 8 * 3, 1);
  struct Case {
    const char* name;
    ImageFileFormat format;
    Bytes bytes;
  };
  const Case cases[] = {
      {"png", ImageFileFormat::Png, with_png_size(*png, 20000, 20000)},
      {"jpeg", ImageFileFormat::Jpeg, with_jpeg_size(make_jpeg(8, 8, rgb), 60000, 60000)},
      {"tiff", ImageFileFormat::Tiff, with_tiff_size(*tiff, 60000, 60000)},
      {"gif", ImageFileFormat::Gif, gif_header_only(65535, 65535)},
      {"bmp", ImageFileFormat::Bmp, bmp_header_only(20000, 20000)},
  };
  for (const auto& c : cases) {
    auto r = decode_image_bytes(c.format, c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().text.find("exceeds the decode limit"), std::string::npos) << c.name << ": " << r.error().text;
  }
  // A size within the limit is not refused for its size (it then fails for
  // want of data).
  auto small = decode_image_bytes(ImageFileFormat::Png, with_png_size(*png, 1000, 1000));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text.find("exceeds"), std::string::npos) << small.error().text;
}

// A header of a few bytes claiming an image within the limit. stb sets the
// image's whole buffer aside before it reads the bit depth, and takes a
// compression it doesn't know for none, handing back a whole black image:
// both are refused before decoding. The layouts it reads still get as far
// as the check for their pixels.
TEST(ImageCodec, BitmapOfALayoutNoDecoderReadsIsRefusedBeforeDecoding) {
  struct Case {
    std::uint16_t bits;
    std::uint32_t compression;
    std::string error;
  };
  const Case cases[] = {
      {0, 0, "bmp: unsupported bit depth 0"},
      {2, 0, "bmp: unsupported bit depth 2"},
      {64, 0, "bmp: unsupported bit depth 64"},
      {10240, 0, "bmp: unsupported bit depth 10240"},
      {24, 0xac000000, "bmp: unsupported compression 2885681152"},
      {249, 0xff284000, "bmp: unsupported compression 4280827904"},
      {1, 0, "bmp: pixel data cut short"},
      {4, 0, "bmp: pixel data cut short"},
      {8, 0, "bmp: pixel data cut short"},
      {16, 0, "bmp: pixel data cut short"},
      {24, 0, "bmp: pixel data cut short"},
      {32, 0, "bmp: pixel data cut short"},
  };
  for (const auto& c : cases) {
    Bytes bmp = bmp_header_only(8000, 4000);
    for (int i = 0; i < 2; ++i) bmp[28 + i] = static_cast<std::uint8_t>(c.bits >> (8 * i));
    for (int i = 0; i < 4; ++i) bmp[30 + i] = static_cast<std::uint8_t>(c.compression >> (8 * i));
    auto r = decode_image_bytes(ImageFileFormat::Bmp, bmp);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text, c.error) << c.bits << " bits, compression " << c.compression;
  }
}

TEST(ImageCodec, DamagedInputFailsCleanly) {
  const auto px = pattern_rgba();
  Bytes indices(12, 1);
  Bytes rgb(8 * 8 * 3, 90);
  const std::pair<ImageFileFormat, Bytes> good[] = {
      {ImageFileFormat::Png, *encode_png(kPatternWidth, kPatternHeight, px)},
      {ImageFileFormat::Jpeg, make_jpeg(8, 8, rgb)},
      {ImageFileFormat::Gif, make_gif(4, 3, indices)},
      {ImageFileFormat::Tiff, *encode_tiff(kPatternWidth, kPatternHeight, px)},
      {ImageFileFormat::Bmp, make_bmp24(kPatternWidth, kPatternHeight, rgb_of(px))},
  };
  std::srand(7);
  constexpr std::size_t kHeadKept = 26;
  for (const auto& [format, bytes] : good) {
    SCOPED_TRACE(static_cast<int>(format));
    EXPECT_FALSE(decode_image_bytes(format, Bytes{}));
    // Cut short at every length, then with random bytes changed: any result
    // is fine as long as a success is a whole image. The first bytes, where
    // the sizes are, stay: a changed size yields a large but legal image, and
    // the limit test covers those.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 3) {
      Bytes part(bytes.begin(), bytes.begin() + cut);
      auto r = decode_image_bytes(format, part);
      if (r) {
        EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4);
      }
    }
    for (int round = 0; round < 50; ++round) {
      Bytes mangled = bytes;
      for (int k = 0; k < 4; ++k) mangled[kHeadKept + std::rand() % (mangled.size() - kHeadKept)] = static_cast<std::uint8_t>(std::rand());
      auto r = decode_image_bytes(format, mangled);
      if (r) {
        EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4);
      }
    }
  }
}

}  // namespace
}  // namespace pondrel::clipboard
