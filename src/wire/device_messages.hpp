#pragma once
// Input devices: the keyboards and mice of each machine, the request for
// them, and whether one of them is shared.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/field.hpp"
#include "wire/records.hpp"

namespace pondrel::wire {

struct InputDevices {
  static constexpr std::uint8_t kTag = 27;
  static constexpr std::string_view kName = "InputDevices";
  std::vector<InputDeviceInfo> devices;
  bool operator==(const InputDevices&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("devices", s.devices);
  }
};

struct InputDevicesRequest {
  static constexpr std::uint8_t kTag = 11;
  static constexpr std::string_view kName = "InputDevicesRequest";
  bool operator==(const InputDevicesRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

struct InputDeviceSharing {
  static constexpr std::uint8_t kTag = 28;
  static constexpr std::string_view kName = "InputDeviceSharing";
  std::string owner_device_id;
  std::string input_device_id;
  bool shared = false;
  std::uint64_t sharing_version = 0;
  std::uint64_t sharing_source_id = 0;
  bool operator==(const InputDeviceSharing&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("owner_device_id", s.owner_device_id);
    v("input_device_id", s.input_device_id);
    v("shared", s.shared);
    v("sharing_version", s.sharing_version);
    v("sharing_source_id", s.sharing_source_id);
  }
};

}  // namespace pondrel::wire
