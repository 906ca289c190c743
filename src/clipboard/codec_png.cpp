#include <png.h>

#include <memory>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard {

namespace detail {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  // The simplified reader converts every colour type and bit depth to 8-bit
  // RGBA and reports errors as values, with no long jump through our frames.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(ErrorKind::InvalidData, std::string("png: ") + image.message);
  std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, png_image_free);
  if (auto ok = check_decode_size(image.width, image.height); !ok) return unexpected(ok.error());
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, {}};
  out.pixels.resize(std::size_t{image.width} * image.height * 4);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    return fail(ErrorKind::InvalidData, std::string("png: ") + image.message);
  return out;
}

}  // namespace detail

namespace {

struct PngWriteState {
  std::vector<std::uint8_t>* out;
  char message[160];
};

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: a libpng error long-jumps back into
// this frame.
bool write_png(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* rgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + std::size_t{y} * width * 4));
  png_write_end(png, info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
  if (auto ok = detail::check_rgba_size(width, height, rgba); !ok) return unexpected(ok.error());
  if (width == 0 || height == 0) return fail(ErrorKind::InvalidInput, "png: image has no pixels");
  std::vector<std::uint8_t> out;
  PngWriteState state{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_ignore_warning);
  if (png == nullptr) return fail(ErrorKind::Other, "png: cannot create writer");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail(ErrorKind::Other, "png: cannot create writer");
  }
  png_set_write_fn(png, &state, png_write_to_vector, png_flush_nothing);
  bool ok = write_png(png, info, width, height, rgba.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail(ErrorKind::Other, std::string("png: ") + state.message);
  return out;
}

}  // namespace pondrel::clipboard
