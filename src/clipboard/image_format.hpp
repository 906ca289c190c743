#pragma once
// Clipboard images travel as one of five format codes (wire/image_formats.hpp);
// the pasteboard names the same data by type strings, several per format.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "wire/image_formats.hpp"

namespace pondrel::clipboard {

// The codes and their names are the wire's; the clipboard uses them as its own.
using wire::ImageFormat;
using wire::kFormatDib;
using wire::kFormatGif;
using wire::kFormatJpeg;
using wire::kFormatPng;
using wire::kFormatTiff;
using wire::image_format_name;

// The pasteboard type names of formats 1 to 4, in preference order; empty for
// other codes.
std::span<const std::string_view> image_type_names(ImageFormat format);

// The types under which an offered format can be provided; a raw bitmap is
// converted, so it is offered as PNG and TIFF.
std::span<const std::string_view> offer_pasteboard_types(ImageFormat format);

// Each code replaced in order by its offer types; repeats are kept for the
// caller to remove.
std::vector<std::string_view> pasteboard_types_for_formats(std::span<const ImageFormat> formats);

// 1 to 4 when the type equals (case-sensitively) a name of that format; never
// the raw bitmap.
std::optional<ImageFormat> image_format_of_pasteboard_type(std::string_view type);

// By extension first (the file is then not opened), else by the first bytes.
Result<std::optional<ImageFormat>> detect_image_file_format(const std::filesystem::path& path);

// The format of the first path that is an existing regular file (links
// followed) and is recognised; read errors count as not recognised.
std::optional<ImageFormat> first_image_file_format(std::span<const std::filesystem::path> paths);

// Magic-byte test alone, on bytes already read.
std::optional<ImageFormat> image_format_of_signature(std::span<const std::uint8_t> head);

}  // namespace pondrel::clipboard
