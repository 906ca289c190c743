#include "wire/image_formats.hpp"

#include <array>

namespace pondrel::wire {

namespace {

struct FormatName {
  ImageFormat code;
  std::string_view name;
};

constexpr std::array<FormatName, 5> kFormatNames = {{
    {kFormatPng, "png"},
    {kFormatJpeg, "jpeg"},
    {kFormatTiff, "tiff"},
    {kFormatGif, "gif"},
    {kFormatDib, "dib"},
}};

}  // namespace

std::string_view image_format_name(ImageFormat format) {
  for (const auto& f : kFormatNames)
    if (f.code == format) return f.name;
  return "unknown";
}

}  // namespace pondrel::wire
