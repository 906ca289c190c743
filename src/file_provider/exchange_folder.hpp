#pragma once
// The folder the core and the extension share, found the same way by both:
// the app group's container + "FileProvider", else the user's Application
// Support + "Pondrel/FileProvider". Nothing here creates anything.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::file_provider {

inline constexpr std::string_view kAppGroup = "group.com.pondrel.shared";
inline constexpr std::string_view kFallbackSupportDirectory = "Pondrel/FileProvider";
inline constexpr std::string_view kManifestName = "offers.json";
inline constexpr std::string_view kRootDisplayName = "Pondrel";
inline constexpr std::string_view kDomainIdentifier = "pondrel.clipboard";
inline constexpr std::string_view kDomainDisplayName = "Pondrel Clipboard";

struct ExchangeFolder {
  std::filesystem::path root;
  std::filesystem::path manifest() const { return root / kManifestName; }
  std::filesystem::path requests() const { return root / "Requests"; }
  std::filesystem::path responses() const { return root / "Responses"; }
  std::filesystem::path materialized() const { return root / "Materialized"; }
};

// The rule with its two inputs given: the group container, and the home
// folder whose Library/Application Support stands in without one.
Result<ExchangeFolder> exchange_folder_from(const std::optional<std::filesystem::path>& group_container,
                                            const std::optional<std::filesystem::path>& home);

// The rule over the system's answers.
Result<ExchangeFolder> exchange_folder();

}  // namespace pondrel::file_provider
