#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard {

namespace {

// libtiff reads and writes through these procedures, so no file is touched.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;  // writes grow it
  std::span<const std::uint8_t> source;  // reads come from here
  bool writing = false;
  std::uint64_t at = 0;
  std::string error;
  std::size_t size() const { return writing ? bytes.size() : source.size(); }
};

tmsize_t mem_read(thandle_t h, void* into, tmsize_t length) {
  auto* f = static_cast<MemoryFile*>(h);
  if (length < 0 || f->at >= f->size()) return 0;
  auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), f->size() - f->at);
  const std::uint8_t* from = f->writing ? f->bytes.data() : f->source.data();
  std::memcpy(into, from + f->at, n);
  f->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t mem_write(thandle_t h, void* from, tmsize_t length) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->writing || length < 0) return -1;
  auto end = f->at + static_cast<std::uint64_t>(length);
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->at, from, static_cast<std::size_t>(length));
  f->at = end;
  return length;
}

toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(f->at)
                      : whence == SEEK_END ? static_cast<std::int64_t>(f->size())
                                           : 0;
  std::int64_t target = base + static_cast<std::int64_t>(offset);
  if (target < 0) return static_cast<toff_t>(-1);
  // A seek past the end while writing leaves a gap that later writes fill.
  if (f->writing && static_cast<std::uint64_t>(target) > f->bytes.size()) f->bytes.resize(target);
  f->at = static_cast<std::uint64_t>(target);
  return f->at;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->error = std::string(module != nullptr ? module : "tiff") + ": " + text;
  }
  return 1;
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

std::unique_ptr<TIFF, TiffCloser> open_memory(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kImageDecodeLimit));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, &file);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                mem_map, mem_unmap, options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

std::string tiff_text(const MemoryFile& f, const char* fallback) {
  return "tiff: " + (f.error.empty() ? std::string(fallback) : f.error);
}

// libtiff hands alpha back premultiplied whatever the file holds.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
  }
}

// 8-bit RGBA, straight alpha, in strips from the top: the layout this
// encoder writes and most copied images use. Read row by row as it is,
// since libtiff's RGBA reader premultiplies the colours, which loses them
// where alpha is low.
bool is_plain_rgba(TIFF* tif, std::uint32_t width) {
  std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, orientation = ORIENTATION_TOPLEFT;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  return !TIFFIsTiled(tif) && bits == 8 && samples == 4 && planar == PLANARCONFIG_CONTIG &&
         photometric == PHOTOMETRIC_RGB && orientation == ORIENTATION_TOPLEFT &&
         TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count == 1 &&
         extra[0] == EXTRASAMPLE_UNASSALPHA && TIFFScanlineSize64(tif) == std::uint64_t{4} * width;
}

}  // namespace

namespace detail {

Result<RgbaImage> decode_tiff(std::span<const std::uint8_t> bytes) {
  MemoryFile file;
  file.source = bytes;
  auto tif = open_memory(file, "rm");
  if (!tif) return fail(ErrorKind::InvalidData, tiff_text(file, "cannot open"));
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (auto ok = check_decode_size(width, height); !ok) return unexpected(ok.error());
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), why)) return fail(ErrorKind::InvalidData, std::string("tiff: ") + why);
  RgbaImage out{width, height, {}};
  out.pixels.resize(std::size_t{width} * height * 4);
  if (is_plain_rgba(tif.get(), width)) {
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tif.get(), out.pixels.data() + y * row, y, 0) < 0)
        return fail(ErrorKind::InvalidData, tiff_text(file, "cannot read image"));
    return out;
  }
  auto* raster = reinterpret_cast<std::uint32_t*>(out.pixels.data());
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 0))
    return fail(ErrorKind::InvalidData, tiff_text(file, "cannot read image"));
  // Packed ABGR words; spelled out so the byte order does not depend on the
  // machine's.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    std::uint32_t v = raster[i];
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
    p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
    p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
    p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA))
    unpremultiply(out.pixels);
  return out;
}

}  // namespace detail

Result<std::vector<std::uint8_t>> encode_tiff(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba) {
  if (auto ok = detail::check_rgba_size(width, height, rgba); !ok) return unexpected(ok.error());
  if (width == 0 || height == 0) return fail(ErrorKind::InvalidInput, "tiff: image has no pixels");
  MemoryFile file;
  file.writing = true;
  {
    auto tif = open_memory(file, "w");
    if (!tif) return fail(ErrorKind::Other, tiff_text(file, "cannot create writer"));
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, &alpha);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
    const std::size_t stride = std::size_t{width} * 4;
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::memcpy(row.data(), rgba.data() + y * stride, stride);  // libtiff may scribble on the row
      if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0)
        return fail(ErrorKind::Other, tiff_text(file, "cannot write row"));
    }
    if (!TIFFWriteDirectory(tif.get())) return fail(ErrorKind::Other, tiff_text(file, "cannot write directory"));
  }
  return std::move(file.bytes);
}

}  // namespace pondrel::clipboard
