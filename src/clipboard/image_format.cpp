#include "clipboard/image_format.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstring>

#include "clipboard/file_names.hpp"
#include "common/text.hpp"

namespace pondrel::clipboard {

namespace {

using TypeList = std::span<const std::string_view>;

constexpr std::array<std::string_view, 3> kPngTypes = {"public.png", "Apple PNG pasteboard type", "PNG"};
constexpr std::array<std::string_view, 3> kJpegTypes = {"public.jpeg", "public.jpg", "JPEG"};
constexpr std::array<std::string_view, 3> kTiffTypes = {"public.tiff", "TIFF", "NeXT TIFF v4.0 pasteboard type"};
constexpr std::array<std::string_view, 2> kGifTypes = {"com.compuserve.gif", "GIF"};
constexpr std::array<std::string_view, 2> kDibOfferTypes = {"public.png", "public.tiff"};

struct FormatRow {
  ImageFormat code;
  TypeList type_names;   // every name the pasteboard may use
  TypeList offer_types;  // what the image data provider can deliver
};

const std::array<FormatRow, 5>& format_table() {
  static const std::array<FormatRow, 5> table = {{
      {kFormatPng, kPngTypes, TypeList(kPngTypes).first(1)},
      {kFormatJpeg, kJpegTypes, TypeList(kJpegTypes).first(1)},
      {kFormatTiff, kTiffTypes, TypeList(kTiffTypes).first(1)},
      {kFormatGif, kGifTypes, TypeList(kGifTypes).first(1)},
      {kFormatDib, {}, kDibOfferTypes},
  }};
  return table;
}

const FormatRow* row_of(ImageFormat format) {
  for (const auto& r : format_table())
    if (r.code == format) return &r;
  return nullptr;
}

struct ExtensionRow {
  std::string_view extension;
  ImageFormat format;
};
constexpr std::array kExtensionFormats = {
    ExtensionRow{"png", kFormatPng},  ExtensionRow{"jpg", kFormatJpeg}, ExtensionRow{"jpeg", kFormatJpeg},
    ExtensionRow{"tif", kFormatTiff}, ExtensionRow{"tiff", kFormatTiff}, ExtensionRow{"gif", kFormatGif},
};

struct SignatureRow {
  std::string_view magic;
  ImageFormat format;
};
using namespace std::string_view_literals;
constexpr std::array kSignatures = {
    SignatureRow{"\x89PNG\r\n\x1a\n"sv, kFormatPng},
    SignatureRow{"\xff\xd8\xff"sv, kFormatJpeg},
    SignatureRow{"GIF87a"sv, kFormatGif},
    SignatureRow{"GIF89a"sv, kFormatGif},
    SignatureRow{"II*\0"sv, kFormatTiff},
    SignatureRow{"MM\0*"sv, kFormatTiff},
};

}  // namespace

std::span<const std::string_view> image_type_names(ImageFormat format) {
  const auto* r = row_of(format);
  return r ? r->type_names : TypeList{};
}

std::span<const std::string_view> offer_pasteboard_types(ImageFormat format) {
  const auto* r = row_of(format);
  return r ? r->offer_types : TypeList{};
}

std::vector<std::string_view> pasteboard_types_for_formats(std::span<const ImageFormat> formats) {
  std::size_t count = 0;
  for (auto f : formats) count += offer_pasteboard_types(f).size();
  std::vector<std::string_view> out;
  out.reserve(count);
  for (auto f : formats)
    for (auto t : offer_pasteboard_types(f)) out.push_back(t);
  return out;
}

std::optional<ImageFormat> image_format_of_pasteboard_type(std::string_view type) {
  for (const auto& r : format_table())
    if (std::find(r.type_names.begin(), r.type_names.end(), type) != r.type_names.end()) return r.code;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_of_signature(std::span<const std::uint8_t> head) {
  for (const auto& s : kSignatures)
    if (head.size() >= s.magic.size() && std::memcmp(head.data(), s.magic.data(), s.magic.size()) == 0)
      return s.format;
  return std::nullopt;
}

Result<std::optional<ImageFormat>> detect_image_file_format(const std::filesystem::path& path) {
  if (auto ext = path_extension(path.native())) {
    auto lower = ascii_lowercase(*ext);
    for (const auto& r : kExtensionFormats)
      if (r.extension == lower) return r.format;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(errno_error(errno, "open " + path.string()));
  std::array<std::uint8_t, 16> head{};
  ssize_t n;
  do {
    n = ::read(fd, head.data(), head.size());
  } while (n < 0 && errno == EINTR);
  int read_errno = errno;
  ::close(fd);
  if (n < 0) return unexpected(errno_error(read_errno, "read " + path.string()));
  auto got = static_cast<std::size_t>(n);
  return image_format_of_signature(std::span(head.data(), got));
}

std::optional<ImageFormat> first_image_file_format(std::span<const std::filesystem::path> paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    auto f = detect_image_file_format(p);
    if (f && *f) return **f;
  }
  return std::nullopt;
}

}  // namespace pondrel::clipboard
