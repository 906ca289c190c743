#pragma once
// The input permissions as the system reports them now, and the notices
// for the ones missing.
#include <cstdint>
#include <string>
#include <vector>

#include "input/permissions.hpp"

namespace pondrel::mac::input {

pondrel::input::InputCapturePermission query_input_permissions();
std::vector<std::string> input_permission_notices(std::uint32_t ui_language);

}  // namespace pondrel::mac::input
