#include "clipboard/image_fixtures.hpp"

#include "clipboard/image_codec.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

namespace pondrel::clipboard::testing {

namespace {
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_be32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
}  // namespace

const std::uint8_t kGifPalette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};

Bytes pattern_rgba() {
  Bytes px;
  for (std::uint32_t y = 0; y < kPatternHeight; ++y)
    for (std::uint32_t x = 0; x < kPatternWidth; ++x) {
      px.push_back(static_cast<std::uint8_t>(40 * x + 10));
      px.push_back(static_cast<std::uint8_t>(60 * y + 20));
      px.push_back(static_cast<std::uint8_t>(200 - 30 * x));
      px.push_back(x == kPatternWidth - 1 && y == kPatternHeight - 1 ? 128 : 255);
    }
  return px;
}

Bytes shaded_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  Bytes pixels;
  for (std::uint32_t i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), {shade, static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - shade), 255});
  return *encode_png(width, height, pixels);
}

Bytes make_jpeg(std::uint32_t width, std::uint32_t height, const Bytes& rgb, bool gray, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = std::size_t{width} * (gray ? 1 : 3);
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

namespace {
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}
}  // namespace

Bytes make_gif(std::uint32_t width, std::uint32_t height, const Bytes& indices, bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen");
  GifColorType colours[4];
  for (int i = 0; i < 4; ++i) colours[i] = {kGifPalette[i][0], kGifPalette[i][1], kGifPalette[i][2]};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 3;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), interlaced, nullptr);
  std::vector<int> rows;
  if (interlaced) {
    constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < static_cast<int>(height); y += step[p]) rows.push_back(y);
  } else {
    for (int y = 0; y < static_cast<int>(height); ++y) rows.push_back(y);
  }
  for (int y : rows) {
    Bytes line(indices.begin() + y * width, indices.begin() + (y + 1) * width);
    EGifPutLine(gif, line.data(), static_cast<int>(width));
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes make_bmp24(std::uint32_t width, std::uint32_t height, const Bytes& rgb) {
  const std::uint32_t stride = (width * 3 + 3) & ~3u;
  const std::uint32_t pixels = stride * height;
  Bytes b{'B', 'M'};
  put_le(b, 14 + 40 + pixels, 4);
  put_le(b, 0, 4);
  put_le(b, 14 + 40, 4);
  put_le(b, 40, 4);
  put_le(b, width, 4);
  put_le(b, height, 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  put_le(b, 0, 4);
  put_le(b, pixels, 4);
  put_le(b, 2835, 4);
  put_le(b, 2835, 4);
  put_le(b, 0, 4);
  put_le(b, 0, 4);
  for (std::uint32_t y = height; y-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = rgb.data() + (y * width + x) * 3;
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    for (std::uint32_t pad = width * 3; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

Bytes make_dib8(std::uint32_t width, std::uint32_t height, const Bytes& indices, const Bytes& palette_rgb,
                std::uint32_t colours_used) {
  const std::uint32_t stride = (width + 3) & ~3u;
  Bytes b;
  put_le(b, 40, 4);
  put_le(b, width, 4);
  put_le(b, height, 4);
  put_le(b, 1, 2);
  put_le(b, 8, 2);
  put_le(b, 0, 4);
  put_le(b, stride * height, 4);
  put_le(b, 2835, 4);
  put_le(b, 2835, 4);
  put_le(b, colours_used, 4);
  put_le(b, 0, 4);
  const std::uint32_t entries = colours_used == 0 ? 256 : colours_used;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t r = 0, g = 0, bl = 0;
    if (i * 3 + 2 < palette_rgb.size()) {
      r = palette_rgb[i * 3];
      g = palette_rgb[i * 3 + 1];
      bl = palette_rgb[i * 3 + 2];
    }
    b.insert(b.end(), {bl, g, r, 0});
  }
  for (std::uint32_t y = height; y-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) b.push_back(indices[y * width + x]);
    for (std::uint32_t pad = width; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  // IHDR follows the 8-byte signature: length, "IHDR", 13 data bytes, CRC.
  put_be32(png.data() + 16, width);
  put_be32(png.data() + 20, height);
  put_be32(png.data() + 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  throw std::runtime_error("no SOF marker");
}

Bytes with_tiff_size(Bytes tiff, std::uint32_t width, std::uint32_t height) {
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{tiff[at + i]} << (8 * i);
    return v;
  };
  if (tiff[0] != 'I') throw std::runtime_error("little-endian TIFF expected");
  std::size_t ifd = le(4, 4);
  std::size_t count = le(ifd, 2);
  for (std::size_t e = 0; e < count; ++e) {
    std::size_t at = ifd + 2 + e * 12;
    auto tag = le(at, 2), type = le(at + 2, 2);
    if (tag != 256 && tag != 257) continue;
    std::uint32_t v = tag == 256 ? width : height;
    int n = type == 3 ? 2 : 4;
    if (n == 2 && v > 0xFFFF) throw std::runtime_error("SHORT size field");
    for (int i = 0; i < n; ++i) tiff[at + 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return tiff;
}

Bytes gif_header_only(std::uint16_t width, std::uint16_t height) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  put_le(b, width, 2);
  put_le(b, height, 2);
  b.insert(b.end(), {0x80, 0, 0});  // global colour table of 2 entries
  b.insert(b.end(), {0, 0, 0, 255, 255, 255});
  b.push_back(',');
  put_le(b, 0, 2);
  put_le(b, 0, 2);
  put_le(b, width, 2);
  put_le(b, height, 2);
  b.push_back(0);
  b.push_back(2);  // LZW minimum code size
  return b;
}

Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
  Bytes b{'B', 'M'};
  put_le(b, 54, 4);
  put_le(b, 0, 4);
  put_le(b, 54, 4);
  put_le(b, 40, 4);
  put_le(b, static_cast<std::uint32_t>(width), 4);
  put_le(b, static_cast<std::uint32_t>(height), 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  for (int i = 0; i < 6; ++i) put_le(b, 0, 4);
  return b;
}

}  // namespace pondrel::clipboard::testing
