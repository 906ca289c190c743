#pragma once
// The image format codes that clipboard image messages carry (the format of
// ClipImageEncodedStart and ClipImageRequest, the list of ClipImageOffer),
// and their names in log lines. The clipboard maps the same codes to
// pasteboard types.
#include <cstdint>
#include <string_view>

namespace pondrel::wire {

using ImageFormat = std::uint8_t;
inline constexpr ImageFormat kFormatPng = 1;
inline constexpr ImageFormat kFormatJpeg = 2;
inline constexpr ImageFormat kFormatTiff = 3;
inline constexpr ImageFormat kFormatGif = 4;
// A device-independent bitmap without file header.
inline constexpr ImageFormat kFormatDib = 5;

// "png", "jpeg", "tiff", "gif", "dib"; "unknown" for any other code.
std::string_view image_format_name(ImageFormat format);

}  // namespace pondrel::wire
