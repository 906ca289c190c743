#include "mac/clipboard/image_capture.hpp"

#include <sys/stat.h>

#include "clipboard/image_codec.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::mac::clipboard {

namespace {

namespace cb = pondrel::clipboard;
using Bytes = std::vector<std::uint8_t>;

const log::Logger kImageCaptureLog("pondrel::clipboard");

bool names_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::optional<Bytes>> from_copied_files(cb::ImageFormat format) {
  auto copied = pasteboard_file_paths();
  if (!copied) return std::optional<Bytes>();
  for (const auto& path : copied->paths) {
    if (!names_regular_file(path)) continue;
    auto detected = cb::detect_image_file_format(path);
    if (!detected) return unexpected(std::move(detected.error()));
    if (*detected != format) continue;
    auto bytes = read_regular_file(path, cb::kImageDecodeLimit, Links::Follow);
    if (!bytes) return unexpected(std::move(bytes.error()));
    if (bytes->empty()) continue;
    kImageCaptureLog.info("[clip:image] read macOS image file format={} path={} bytes={}", cb::image_format_name(format),
              path.string(), bytes->size());
    return std::optional<Bytes>(std::move(*bytes));
  }
  return std::optional<Bytes>();
}

}  // namespace

std::vector<std::string_view> capture_types(cb::ImageFormat format) {
  std::vector<std::string_view> out;
  auto add = [&](cb::ImageFormat f) {
    for (auto t : cb::image_type_names(f)) out.push_back(t);
  };
  if (format == cb::kFormatDib) {
    add(cb::kFormatPng);
    add(cb::kFormatTiff);
  } else {
    add(format);
  }
  return out;
}

Result<std::optional<Bytes>> capture_image_data(cb::ImageFormat format) {
  for (auto type : capture_types(format)) {
    auto data = pasteboard_data_for_type(type);
    if (!data) return unexpected(std::move(data.error()));
    if (!*data) continue;
    kImageCaptureLog.info("[clip:image] read macOS encoded image format={} pasteboard_type={} bytes={}",
              cb::image_format_name(format), type, (*data)->size());
    return data;
  }
  return from_copied_files(format);
}

}  // namespace pondrel::mac::clipboard
