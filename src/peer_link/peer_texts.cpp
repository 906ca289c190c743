#include "peer_link/peer_texts.hpp"

#include <vector>

#include "wire/text_limits.hpp"

namespace pondrel::peer_link {

namespace {

void bound_screens(std::vector<wire::LayoutScreen>& screens) {
  std::erase_if(screens, [](wire::LayoutScreen& s) { return !wire::bound_layout_screen(s); });
}

}  // namespace

void bound_peer_texts(PeerEvent& event) {
  if (auto* connected = std::get_if<PeerConnected>(&event)) {
    wire::cut_text(connected->machine_name, wire::kMaxNameBytes);
  } else if (auto* layout = std::get_if<RemoteLayout>(&event)) {
    bound_screens(layout->screens);
    bound_screens(layout->deleted);
    bound_screens(layout->recent);
  } else if (auto* devices = std::get_if<RemoteInputDevices>(&event)) {
    std::erase_if(devices->devices, [](wire::InputDeviceInfo& d) { return !wire::bound_input_device(d); });
  }
}

}  // namespace pondrel::peer_link
