#pragma once
// Listing the local keyboards and mice from `ioreg -r -c IOHIDDevice -l`.
// The listing never fails: whatever goes wrong ends in the two synthetic
// devices, so there is always something the user can withhold.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mac/input_devices/device_info.hpp"

namespace pondrel::mac::input_devices {

// One registry entry's properties of interest, as parsed.
struct HidRegistryEntry {
  std::optional<std::uint64_t> vendor_id, product_id, location_id, usage_page, usage;
  std::optional<std::string> product, transport;
  bool operator==(const HidRegistryEntry&) const = default;
};

std::vector<HidRegistryEntry> parse_ioreg_output(std::string_view text);

// The keyboard or mouse an entry describes (shared set true), or none for
// every other kind of HID device.
std::optional<InputDeviceInfo> device_from_entry(const HidRegistryEntry& entry);

// The stable id: SipHash-1-3 (keys 0) over the identity text of the device.
std::string hid_device_id(const HidRegistryEntry& entry, const std::string& name);

// Synthetic fill-in, merging of generic receivers, de-duplication, numbering
// of equal names, sorting and the shared flags.
std::vector<InputDeviceInfo> finish_device_list(std::vector<InputDeviceInfo> parsed,
                                                const std::set<std::string>& unshared);

// Runs the registry tool and builds the list, keeping the last one: the
// registry hardly ever changes between two passes, so the same output with
// the same unshared set gives the list built last time, unparsed. The core
// keeps one for every listing it makes, on the tick and off it alike; it is
// safe to share between threads.
class HidDeviceLister {
 public:
  std::vector<InputDeviceInfo> list(const std::set<std::string>& unshared);

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, std::set<std::string>>> key_;  // the tool's output, the unshared set
  std::vector<InputDeviceInfo> list_;
};

bool has_shared_device_of_kind(const std::vector<InputDeviceInfo>& devices, InputDeviceKind kind);

}  // namespace pondrel::mac::input_devices
