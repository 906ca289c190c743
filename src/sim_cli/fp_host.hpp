#pragma once
// The desk playing the system's File Provider host for an application that
// reads the domain's folder: it knows the domains the core registered
// (file_provider.json), finds an item by its name in the folder through the
// domain's extension (its working set), has the extension fetch the item's
// contents (which asks the core) and keeps what it got, as the system does,
// so a later read of the item is served without asking again.
//
// What a caller may rely on: the folder of a domain is
// <desk>/FileProvider/<display name>; an item's kept copy is the desk's
// until the desk goes; every failure comes back as a text for the user.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace pondrel::sim_cli {

// The registered domains' records, in the desk's order.
std::vector<nlohmann::json> registered_domains();

struct FpItemPath {
  nlohmann::json domain;
  std::string name;  // the item's name in the domain's folder
};

// Where an absolute path lies below a registered domain's folder; nothing
// when it lies below none.
std::optional<FpItemPath> fp_item_path(const std::filesystem::path& path);

// The item's contents on disk: the kept copy when there is one, else fetched
// through the extension (a line for each step goes to `notes`).
Result<std::filesystem::path> fp_materialize(const FpItemPath& item, std::ostream& notes);

// Where the desk keeps what it fetched of an item of the domain.
std::filesystem::path fp_kept_copy(const nlohmann::json& domain, const std::string& identifier);

}  // namespace pondrel::sim_cli
