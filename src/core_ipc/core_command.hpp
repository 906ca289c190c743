#pragma once
// What the GUI asks of the core: one CoreCommand per file in ipc/commands.
// The variant index is the record's variant number, so the order of the
// alternatives is part of the file format.
#include <optional>
#include <string>
#include <variant>

#include "common/socket_addr.hpp"
#include "config/peer_credentials.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::core_ipc {

struct GuiSessionHeartbeat {
  std::string session_id;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.session_id); }
  bool operator==(const GuiSessionHeartbeat&) const = default;
};

struct SetSharing {
  bool enabled = false;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.enabled); }
  bool operator==(const SetSharing&) const = default;
};

struct UpdateSettings {
  std::string share_name;
  std::string password;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.share_name), v(self.password); }
  bool operator==(const UpdateSettings&) const = default;
};

struct Shutdown {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
  bool operator==(const Shutdown&) const = default;
};

struct ManualConnect {
  SocketAddr addr;
  std::optional<config::PeerCredential> credential;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.addr), v(self.credential); }
  bool operator==(const ManualConnect&) const = default;
};

struct ApplyLayout {
  screen_layout::ScreenLayout layout;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.layout); }
  bool operator==(const ApplyLayout&) const = default;
};

struct RequestScreenshot {
  std::optional<std::string> device_id;
  std::optional<SocketAddr> target;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.device_id), v(self.target); }
  bool operator==(const RequestScreenshot&) const = default;
};

struct SetInputDeviceShared {
  std::string owner;
  std::string input;
  bool shared = false;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.owner), v(self.input), v(self.shared); }
  bool operator==(const SetInputDeviceShared&) const = default;
};

struct ReloadInputPreferences {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
  bool operator==(const ReloadInputPreferences&) const = default;
};

// Variants 9 and 10: read and ignored, never written by the GUI. They keep
// files of GUIs that know them readable.
template <int N>
struct ReservedCommand {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
  bool operator==(const ReservedCommand&) const = default;
};

using CoreCommand =
    std::variant<GuiSessionHeartbeat, SetSharing, UpdateSettings, Shutdown, ManualConnect,
                 ApplyLayout, RequestScreenshot, SetInputDeviceShared, ReloadInputPreferences,
                 ReservedCommand<9>, ReservedCommand<10>>;

}  // namespace pondrel::core_ipc
