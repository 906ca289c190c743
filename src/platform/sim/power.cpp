#include "platform/power.hpp"

#include "platform/sim/desk.hpp"
#include "platform/sim/input_state.hpp"
#include "platform/sim/process_desk.hpp"

namespace pondrel::platform {

// On the simulated desk user activity wakes every display in displays.json
// and leaves a "wake" line in the posted log. A desk with "wake_fails" set
// in displays.json refuses, to exercise the failure path.
ActivityAssertion declare_user_activity(const std::string& name, std::uint32_t type) {
  auto j = sim::read_desk_json("displays.json");
  if (j && j->is_object() && j->value("wake_fails", false)) return {-536870212, 0};  // kIOReturnError
  if (j && j->is_object() && j->contains("displays") && (*j)["displays"].is_array()) {
    for (auto& d : (*j)["displays"])
      if (d.is_object()) d["asleep"] = false;
    if (!sim::write_desk_json("displays.json", *j)) return {-536870212, 0};
  }
  (void)sim::append_desk_line(sim::kPostedFile, {{"kind", "wake"}, {"name", name}, {"type", type}});
  return {kPowerOk, sim::process_desk().next_assertion_id++};
}

int release_assertion(std::uint32_t) { return kPowerOk; }

}  // namespace pondrel::platform
