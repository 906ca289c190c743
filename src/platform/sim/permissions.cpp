#include "platform/permissions.hpp"

#include "platform/sim/desk.hpp"

namespace pondrel::platform {

namespace {
// A desk that says nothing has both grants, so a fresh desk captures.
bool granted(const char* which) {
  auto j = sim::read_desk_json("permissions.json");
  if (!j || !j->is_object()) return true;
  auto it = j->find(which);
  return it == j->end() || !it->is_boolean() || it->get<bool>();
}
}  // namespace

bool accessibility_trusted() { return granted("accessibility"); }
bool listen_event_access() { return granted("input_monitoring"); }

}  // namespace pondrel::platform
