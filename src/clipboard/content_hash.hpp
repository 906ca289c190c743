#pragma once
// Echo suppression: a hash of content applied from a peer, so the poll thread
// can tell that a pasteboard change merely came from a peer. Never sent, only
// compared within this process. SipHash-1-3 with zero keys, a kind tag first.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "clipboard/image_format.hpp"
#include "common/siphash.hpp"

namespace pondrel::clipboard {

inline constexpr std::uint8_t kTextHashTag = 1;
inline constexpr std::uint8_t kImagePixelsHashTag = 2;
inline constexpr std::uint8_t kFileListHashTag = 3;
inline constexpr std::uint8_t kFileBatchHashTag = 4;
inline constexpr std::uint8_t kImageDataHashTag = 5;
inline constexpr std::uint8_t kImageFilesHashTag = 6;
// Image offers start with a whole word instead of a tag byte ("imgoffer").
inline constexpr std::uint64_t kImageOfferHashTag = 0x726566666f676d69ULL;

std::uint64_t content_hash_text(std::string_view text);
// content_hash_text fed piece by piece, for a text that arrives in chunks.
class TextHashStream {
 public:
  TextHashStream();
  void write(std::span<const std::uint8_t> bytes) { hasher_.write(bytes); }
  std::uint64_t finish() const;

 private:
  SipHasher13 hasher_;
};
std::uint64_t content_hash_image_pixels(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba);
std::uint64_t content_hash_image_offer(std::span<const ImageFormat> formats);
// A copied image told by its own bytes in one format (the list of formats
// alone is the same for most images, so it cannot tell a new copy from the
// image a peer sent). Data this machine put on the pasteboard for a peer's
// image is hashed the same way, so the user's copy of that very image is
// known for it.
std::uint64_t content_hash_image_data(ImageFormat format, std::span<const std::uint8_t> bytes);
// Copied image files, by their formats and the files themselves (as
// file_list_signature sees them: an edited file is a new copy).
std::uint64_t content_hash_image_files(std::span<const ImageFormat> formats,
                                       std::span<const std::filesystem::path> paths);

// The signature of a list of local paths on the pasteboard: each path's
// text (empty and "." components left out) with, when it can be read, its
// size and modification time, so copying the same files again after an edit
// counts as new content. Reads metadata; the poll thread and the writer of
// received file lists must both use this one function.
std::uint64_t file_list_signature(std::span<const std::filesystem::path> paths, bool cut);

// The fields of one offered file entry that the batch hash covers.
struct FileEntryHashFields {
  std::uint64_t id = 0;
  std::uint64_t kind = 0;
  std::optional<std::uint64_t> parent_id;
  std::string_view name;
  std::string_view relative_path;
  std::uint64_t size = 0;
};
void hash_file_entry(SipHasher13& hasher, const FileEntryHashFields& entry);

// Over the entries of a file batch offer, in order, without their count.
// Takes any entry type with the offer entry's fields (the wire entry itself).
template <class Entries>
std::uint64_t content_hash_file_batch(const Entries& entries) {
  SipHasher13 hasher;
  hasher.write_u8(kFileBatchHashTag);
  for (const auto& e : entries) {
    std::optional<std::uint64_t> parent;
    if (e.parent_id) parent = static_cast<std::uint64_t>(*e.parent_id);
    hash_file_entry(hasher, {static_cast<std::uint64_t>(e.id), static_cast<std::uint64_t>(e.kind), parent,
                             std::string_view(e.name), std::string_view(e.relative_path),
                             static_cast<std::uint64_t>(e.size)});
  }
  return hasher.finish();
}

}  // namespace pondrel::clipboard
