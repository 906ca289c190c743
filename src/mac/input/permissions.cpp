#include "mac/input/permissions.hpp"

#include "platform/permissions.hpp"

namespace pondrel::mac::input {

pondrel::input::InputCapturePermission query_input_permissions() {
  return {platform::accessibility_trusted(), platform::listen_event_access()};
}

std::vector<std::string> input_permission_notices(std::uint32_t ui_language) {
  return pondrel::input::permission_notices(ui_language, query_input_permissions());
}

}  // namespace pondrel::mac::input
