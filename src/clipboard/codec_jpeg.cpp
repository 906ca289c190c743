#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard::detail {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Adobe writes CMYK inverted; the usual conversion multiplies each colour by
// the black ink.
void cmyk_row_to_rgba(const std::uint8_t* cmyk, std::uint8_t* rgba, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    unsigned k = cmyk[3];
    rgba[0] = static_cast<std::uint8_t>(cmyk[0] * k / 255);
    rgba[1] = static_cast<std::uint8_t>(cmyk[1] * k / 255);
    rgba[2] = static_cast<std::uint8_t>(cmyk[2] * k / 255);
    rgba[3] = 255;
  }
}

// Kept free of objects with destructors: libjpeg's errors long-jump back into
// this frame. `out` was sized by the caller after reading the header.
bool read_jpeg(jpeg_decompress_struct* cinfo, JpegError* err, std::uint8_t* out, std::uint8_t* cmyk_row) {
  if (setjmp(err->jump)) return false;
  jpeg_start_decompress(cinfo);
  const std::size_t stride = std::size_t{cinfo->output_width} * 4;
  while (cinfo->output_scanline < cinfo->output_height) {
    std::uint8_t* row = out + cinfo->output_scanline * stride;
    JSAMPROW target = cmyk_row != nullptr ? cmyk_row : row;
    jpeg_read_scanlines(cinfo, &target, 1);
    if (cmyk_row != nullptr) cmyk_row_to_rgba(cmyk_row, row, cinfo->output_width);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool read_jpeg_header(jpeg_decompress_struct* cinfo, JpegError* err, std::span<const std::uint8_t> bytes) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(cinfo, TRUE);
  bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

}  // namespace

Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail(ErrorKind::InvalidData, "jpeg: no data");
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  jpeg_create_decompress(&cinfo);
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() { jpeg_destroy_decompress(c); }
  } destroy{&cinfo};

  if (!read_jpeg_header(&cinfo, &err, bytes)) return fail(ErrorKind::InvalidData, std::string("jpeg: ") + err.message);
  const std::uint64_t w = cinfo.output_width, h = cinfo.output_height;
  if (auto ok = check_decode_size(w, h); !ok) return unexpected(ok.error());
  // What is left of the limit bounds libjpeg's own buffers (a progressive
  // image keeps all its coefficients); it has no backing store, so going
  // over fails the decode.
  cinfo.mem->max_memory_to_use = static_cast<long>(kImageDecodeLimit - w * h * 4);

  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.pixels.resize(w * h * 4);
  std::vector<std::uint8_t> cmyk_row(cinfo.out_color_space == JCS_CMYK ? w * 4 : 0);
  if (!read_jpeg(&cinfo, &err, out.pixels.data(), cmyk_row.empty() ? nullptr : cmyk_row.data()))
    return fail(ErrorKind::InvalidData, std::string("jpeg: ") + err.message);
  return out;
}

}  // namespace pondrel::clipboard::detail
