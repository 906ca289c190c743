#pragma once
// One item the system sees: the root folder (its own parent) or one offered
// file, made afresh from the manifest for every lookup and listing and never
// changed after. Every item may be read and nothing else.
#include <cstdint>
#include <optional>
#include <string>

#include "file_provider/offer_manifest.hpp"

namespace pondrel::file_provider_extension {

inline constexpr std::uint64_t kCapabilityReading = 1;  // also content enumerating, the same bit

struct FileProviderItem {
  std::optional<file_provider::FileOffer> offer;
  std::string identifier;
  std::string parent_identifier;
  std::string display_name;
  std::string content_type;
  std::optional<std::int64_t> byte_size;
  bool folder = false;

  static FileProviderItem root();
  static FileProviderItem from(const file_provider::FileOffer& offer);

  const std::string& filename() const { return display_name; }
  std::optional<std::int64_t> document_size() const { return byte_size; }
  // 0 for the folder, whatever it holds; none for a file.
  std::optional<std::int64_t> child_item_count() const {
    return folder ? std::optional<std::int64_t>(0) : std::nullopt;
  }
  std::uint64_t capabilities() const { return kCapabilityReading; }
};

// A usable contentType first, then the name's extension, then public.data.
std::string item_content_type(const file_provider::FileOffer& offer);

}  // namespace pondrel::file_provider_extension
