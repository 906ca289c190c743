#pragma once
// input_devices.bin: the ids of local input devices whose sharing the user
// switched off. In memory a set; on disk a list whose order means nothing.
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::config {

using UnsharedInputDevices = std::set<std::string>;

// Nothing when the bytes don't decode.
std::optional<UnsharedInputDevices> decode_unshared_input_devices(std::span<const std::uint8_t> bytes);

// Nothing without a home folder (no path) or without a file; an error when a
// file is there but can't be read or decoded (see state_file.hpp).
Result<std::optional<UnsharedInputDevices>> read_unshared_input_devices(
    const std::optional<std::filesystem::path>& path);

// read_unshared_input_devices with every failure taken as the empty set.
UnsharedInputDevices load_unshared_input_devices(const std::optional<std::filesystem::path>& path);

// Sharing off adds the id, on removes it. Returns whether the set changed.
bool set_input_device_unshared(UnsharedInputDevices& set, std::string_view device_id, bool shared);

// Without a home folder (no path) nothing is written and that is success. A
// file there that can't be used and can't be moved aside is not written
// over (see state_file.hpp).
Result<void> save_unshared_input_devices(const std::optional<std::filesystem::path>& path,
                                         const UnsharedInputDevices& set);

}  // namespace pondrel::config
