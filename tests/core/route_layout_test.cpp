// The route state's layout follows the core's: when the screen that has the
// pointer leaves the layout, the focus follows its device to where it is
// now, or comes home when the device is gone.
#include <gtest/gtest.h>

#include "core/core_fixture.hpp"
#include "input/route_state.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::core::testing {
namespace {

using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

ScreenNode peer_node(std::uint8_t last, bool online) {
  ScreenNode n;
  n.id = ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, last, 19877));
  n.device_id = "dev-b";
  n.online = n.enabled = online;
  n.x = 2560;
  n.width = 1920;
  n.height = 1080;
  return n;
}

class RouteLayout : public CoreFixture {
 protected:
  ::pondrel::testing::SimDesk desk;
};

TEST_F(RouteLayout, FocusFollowsItsDeviceOrComesHome) {
  CoreState& s = start();
  auto base = s.layout.screens;
  s.layout.screens.push_back(peer_node(2, true));
  publish_route_layout(s);
  {
    auto r = s.capture->route_state->lock();
    input::set_active_screen(r.state, peer_node(2, true).id, true);
  }

  // The same machine, reached at another address now.
  s.layout.screens = base;
  s.layout.screens.push_back(peer_node(9, true));
  publish_route_layout(s);
  {
    auto r = s.capture->route_state->lock();
    EXPECT_EQ(r->active_screen, peer_node(9, true).id);
    EXPECT_EQ(r->active_device, "dev-b");
    EXPECT_TRUE(r->cursor_hidden);
  }

  // Offline: nowhere to go but home.
  s.layout.screens = base;
  s.layout.screens.push_back(peer_node(9, false));
  publish_route_layout(s);
  auto r = s.capture->route_state->lock();
  EXPECT_TRUE(r->active_screen.is_local());
  EXPECT_FALSE(r->cursor_hidden);
}

}  // namespace
}  // namespace pondrel::core::testing
