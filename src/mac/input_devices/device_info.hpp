#pragma once
// A local keyboard or mouse as listed and shared with peers.
#include <string>
#include <vector>

namespace pondrel::mac::input_devices {

enum class InputDeviceKind : std::uint8_t { Keyboard = 0, Mouse = 1 };

struct InputDeviceInfo {
  std::string id;
  std::string name;
  InputDeviceKind kind = InputDeviceKind::Keyboard;
  bool shared = true;
  bool operator==(const InputDeviceInfo&) const = default;
};

}  // namespace pondrel::mac::input_devices
