#pragma once
// offers.json: what the core currently offers through the File Provider.
// The core writes it in one fixed text form (key order, one item a line, so
// the two sides can be checked against golden files); the extension decodes
// it strictly: any violation fails the whole document, never a partial list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace pondrel::file_provider {

struct FileOffer {
  std::string id;
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> content_type;
  std::optional<std::uint64_t> batch_id;
  std::optional<std::uint64_t> file_id;
  std::optional<std::string> peer_id;  // decoded and kept; nothing reads it
  bool operator==(const FileOffer&) const = default;
};

struct OfferManifest {
  std::uint64_t generation = 0;
  std::vector<FileOffer> items;
  bool operator==(const OfferManifest&) const = default;
};

// offers.json is read as any file another local process could plant is:
// its largest honest form (the offer tree's entry limit at the longest
// names) stays well under this.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024 * 1024;

// "clip-<batch>-<file>".
std::string offer_id(std::uint64_t batch_id, std::uint64_t file_id);

// JSON string content: quote and backslash escaped, \n \r \t by letter,
// other controls as \u00xx; everything else unchanged.
std::string json_escape(std::string_view text);

// The core's text. The core's offers always carry contentType, batchId and
// fileId; an absent one is left out rather than invented. peerId is never
// written. Written by hand, not by the JSON library: the file's bytes are
// fixed, which no library's output promises.
std::string manifest_text(const OfferManifest& manifest);

Result<OfferManifest> decode_manifest(std::span<const std::uint8_t> bytes);
Result<OfferManifest> decode_manifest(std::string_view text);

}  // namespace pondrel::file_provider
