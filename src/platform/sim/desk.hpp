#pragma once
// The simulated desk: the folder that stands for this machine's displays,
// input devices, pasteboard and the like. Its path is PONDREL_SIM_DIR, by
// default pondrel-sim-<uid> in the temporary folder. One desk per core, so
// several cores on one machine are several machines.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace pondrel::platform::sim {

std::filesystem::path desk_dir();
// Whether PONDREL_SIM_DIR names the desk; else desk_dir() is the default.
bool desk_dir_named();

// A JSON file of the desk, or nothing when it is missing or unreadable.
std::optional<nlohmann::json> read_desk_json(const std::string& name);
// Replaces a JSON file of the desk atomically.
Result<void> write_desk_json(const std::string& name, const nlohmann::json& value);

}  // namespace pondrel::platform::sim
