#pragma once
// What capture needs from the user: the Accessibility and Input Monitoring
// grants, the notices shown while one is missing, and the probe thread that
// logs each capture failure the tap thread reports.
#include <cstdint>
#include <string>
#include <vector>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"

namespace pondrel::input {

struct InputCapturePermission {
  bool accessibility = false;
  bool input_monitoring = false;
  bool operator==(const InputCapturePermission&) const = default;
};

// The log text of a capture refused for lack of permission.
std::string permission_required_text(InputCapturePermission p);

// UI language values that have notice texts of their own; every other
// language gets the English ones.
inline constexpr std::uint32_t kUiLanguageSimplifiedChinese = 1;
inline constexpr std::uint32_t kUiLanguageTraditionalChinese = 3;

// The Accessibility notice first, then the Input Monitoring one, each only
// while its grant is missing.
std::vector<std::string> permission_notices(std::uint32_t ui_language, InputCapturePermission p);

// Body of the permission probe thread: logs every reported failure until
// `stop` fires, which wakes it at once, or the channel closes.
void probe_input_permission(channel::Receiver<InputCapturePermission> reports, const CancelSignal& stop);

}  // namespace pondrel::input
