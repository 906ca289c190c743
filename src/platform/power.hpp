#pragma once
// The power manager, shaped after its user-activity assertion: declaring
// user activity wakes sleeping displays and returns an assertion to let go.
#include <cstdint>
#include <string>

namespace pondrel::platform {

inline constexpr int kPowerOk = 0;
inline constexpr std::uint32_t kUserActiveRemote = 1;

struct ActivityAssertion {
  int status = kPowerOk;  // 0 on success
  std::uint32_t id = 0;
};

ActivityAssertion declare_user_activity(const std::string& name, std::uint32_t type);
int release_assertion(std::uint32_t id);

}  // namespace pondrel::platform
