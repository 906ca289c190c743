#pragma once
// What the core tells the GUI: one CoreStatus in ipc/core_state.bin,
// replaced at most every 250 ms. Field order is the file format.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/record.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::core_ipc {

enum class InputDeviceKind : std::uint32_t { Keyboard, Mouse };
constexpr std::uint32_t record_variant_count(InputDeviceKind) { return 2; }

// A keyboard or mouse as the status lists it under its machine.
struct InputDeviceInfo {
  std::string id;
  std::string name;
  InputDeviceKind kind = InputDeviceKind::Keyboard;
  bool shared = true;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.id), v(self.name), v(self.kind), v(self.shared); }
  bool operator==(const InputDeviceInfo&) const = default;
};

struct CoreInputMachine {
  std::string device_id;
  std::string machine_name;
  bool online = false;
  std::vector<InputDeviceInfo> devices;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.device_id), v(self.machine_name), v(self.online), v(self.devices);
  }
  bool operator==(const CoreInputMachine&) const = default;
};

struct CoreTransferProgress {
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool in_progress = false;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.label), v(self.done), v(self.total), v(self.in_progress); }
  bool operator==(const CoreTransferProgress&) const = default;
};

inline constexpr const char* kStatusText = "Sharing input";

struct CoreStatus {
  std::uint64_t sequence = 0;
  record::u128 updated_at_ms = 0;
  bool core_running = true;
  bool sharing_enabled = false;
  std::uint16_t listen_port = 0;
  std::uint64_t connected_count = 0;
  std::string status_text = kStatusText;
  bool input_ready = true;
  screen_layout::ScreenLayout layout;
  std::optional<std::string> focus_device;
  std::optional<std::string> source_device;
  std::vector<CoreInputMachine> machines;
  std::optional<CoreTransferProgress> transfer;
  std::vector<std::string> recent_events;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.sequence), v(self.updated_at_ms), v(self.core_running), v(self.sharing_enabled);
    v(self.listen_port), v(self.connected_count), v(self.status_text), v(self.input_ready);
    v(self.layout), v(self.focus_device), v(self.source_device), v(self.machines);
    v(self.transfer), v(self.recent_events);
  }
  bool operator==(const CoreStatus&) const = default;
};

// A status in the layout of an earlier core, which a GUI still reads: 13
// fields (without the source device) or 12 (without the focus device as
// well). The missing fields stay absent.
template <int Fields>
struct CoreStatusLayout {
  static_assert(Fields == 12 || Fields == 13);
  CoreStatus status;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    auto& s = self.status;
    v(s.sequence), v(s.updated_at_ms), v(s.core_running), v(s.sharing_enabled);
    v(s.listen_port), v(s.connected_count), v(s.status_text), v(s.input_ready), v(s.layout);
    if constexpr (Fields == 13) v(s.focus_device);
    v(s.machines), v(s.transfer), v(s.recent_events);
  }
};
using LegacyCoreStatusWithFocus = CoreStatusLayout<13>;
using LegacyCoreStatus = CoreStatusLayout<12>;

}  // namespace pondrel::core_ipc
