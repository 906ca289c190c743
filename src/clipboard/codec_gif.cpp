#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard::detail {

namespace {

struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* into, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), src->bytes.size() - src->at);
  if (n == 0) return 0;  // also keeps an empty span's null data out of memcpy
  std::memcpy(into, src->bytes.data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

Result<RgbaImage> gif_error(int code) {
  const char* text = GifErrorString(code);
  return fail(ErrorKind::InvalidData, std::string("gif: ") + (text != nullptr ? text : "decode failed"));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Rows of an interlaced frame arrive in four passes.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

}  // namespace

// The first frame, drawn on a transparent canvas of the logical screen's size;
// a clipboard image is a still image.
Result<RgbaImage> decode_gif(std::span<const std::uint8_t> bytes) {
  GifSource src{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read, &error));
  if (!gif) return gif_error(error);
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gif_error(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(ErrorKind::InvalidData, "gif: no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error(gif->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& desc = gif->Image;
    std::uint64_t width = gif->SWidth, height = gif->SHeight;
    // A frame larger than the screen it claims to sit on widens the canvas.
    width = std::max<std::uint64_t>(width, std::uint64_t(std::max(0, desc.Left)) + std::max(0, desc.Width));
    height = std::max<std::uint64_t>(height, std::uint64_t(std::max(0, desc.Top)) + std::max(0, desc.Height));
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
      return fail(ErrorKind::InvalidData, "gif: bad frame size");
    const std::uint64_t frame_w = desc.Width;
    if (auto ok = check_decode_size(width, height, frame_w); !ok) return unexpected(ok.error());
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return fail(ErrorKind::InvalidData, "gif: no colour map");

    RgbaImage out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    out.pixels.assign(width * height * 4, 0);
    std::vector<GifPixelType> line(frame_w);
    for (int y : row_order(desc.Height, desc.Interlace)) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error);
      std::uint8_t* px = out.pixels.data() + ((std::uint64_t(desc.Top) + y) * width + desc.Left) * 4;
      for (std::uint64_t x = 0; x < frame_w; ++x, px += 4) {
        int index = line[x];
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    return out;
  }
}

}  // namespace pondrel::clipboard::detail
