#include "clipboard/content_hash.hpp"

#include <sys/stat.h>

namespace pondrel::clipboard {

namespace {
// Ends a variable-length field; 0xFF never occurs in UTF-8, so two fields
// cannot run into each other.
constexpr std::uint8_t kFieldEnd = 0xFF;
// Ends one path of a file list (after its last component's kFieldEnd).
constexpr std::uint8_t kPathEnd = 0xFE;
}  // namespace

TextHashStream::TextHashStream() { hasher_.write_u8(kTextHashTag); }

std::uint64_t TextHashStream::finish() const {
  SipHasher13 h = hasher_;
  h.write_u8(kFieldEnd);
  return h.finish();
}

std::uint64_t content_hash_text(std::string_view text) {
  TextHashStream h;
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return h.finish();
}

std::uint64_t content_hash_image_pixels(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba) {
  SipHasher13 h;
  h.write_u8(kImagePixelsHashTag);
  h.write_u64(width);
  h.write_u64(height);
  h.write_u64(rgba.size());
  h.write(rgba);
  return h.finish();
}

std::uint64_t content_hash_image_offer(std::span<const ImageFormat> formats) {
  SipHasher13 h;
  h.write_u64(kImageOfferHashTag);
  h.write_u64(formats.size());
  h.write(formats);
  return h.finish();
}

std::uint64_t content_hash_image_data(ImageFormat format, std::span<const std::uint8_t> bytes) {
  SipHasher13 h;
  h.write_u8(kImageDataHashTag);
  h.write_u8(format);
  h.write_u64(bytes.size());
  h.write(bytes);
  return h.finish();
}

std::uint64_t content_hash_image_files(std::span<const ImageFormat> formats,
                                       std::span<const std::filesystem::path> paths) {
  SipHasher13 h;
  h.write_u8(kImageFilesHashTag);
  h.write_u64(formats.size());
  h.write(formats);
  h.write_u64(file_list_signature(paths, false));
  return h.finish();
}

std::uint64_t file_list_signature(std::span<const std::filesystem::path> paths, bool cut) {
  SipHasher13 h;
  h.write_u8(kFileListHashTag);
  h.write_u8(cut ? 1 : 0);
  for (const auto& path : paths) {
    std::string_view rest = path.native();
    if (rest.starts_with('/')) h.write_u8('/');
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      h.write(part);
      h.write_u8(kFieldEnd);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      h.write_u8(1);
      h.write_u64(static_cast<std::uint64_t>(st.st_size));
      h.write_u64(static_cast<std::uint64_t>(st.st_mtim.tv_sec));
      h.write_u64(static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    } else {
      h.write_u8(0);
    }
    h.write_u8(kPathEnd);
  }
  return h.finish();
}

void hash_file_entry(SipHasher13& h, const FileEntryHashFields& e) {
  h.write_u64(e.id);
  h.write_u64(e.kind);
  if (e.parent_id) {
    h.write_u64(1);
    h.write_u64(*e.parent_id);
  } else {
    h.write_u64(0);
  }
  h.write(e.name);
  h.write_u8(kFieldEnd);
  h.write(e.relative_path);
  h.write_u8(kFieldEnd);
  h.write_u64(e.size);
}

}  // namespace pondrel::clipboard
