// One core on its own desk with a peer's screen placed to its right: the
// pointer pushed across the edge hides and parks the local cursor and sends
// the focus and the first move toward that peer; crossing back shows the
// cursor again. Driven only through the desk, command files and the status.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_ipc/core_command.hpp"
#include "e2e/core_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

nlohmann::json cursor(Machine& m) {
  auto r = m.sim({"cursor"});
  return nlohmann::json::parse(r.stdout_text, nullptr, false);
}

TEST(InputCrossing, PushingAcrossTheRightEdgeHandsThePointerToThePeerAndBack) {
  Machine m;
  m.sim({"display", "clear"});
  m.sim({"display", "add", "0", "0", "1920", "1080"});
  m.sim({"move", "1000", "500"});
  Process core = m.start_core({}, {{"PONDREL_INPUT_TRACE", "1"}});
  ASSERT_TRUE(core.wait_for_stderr("[core] runtime started")) << core.stderr_text();
  std::optional<CoreStatus> first;
  ASSERT_TRUE(wait_until([&] { return (first = read_status(m)).has_value(); })) << core.stderr_text();

  // The GUI attaches, turns sharing on and places a connected peer's screen
  // to the right of this one.
  screen_layout::ScreenLayout layout = first->layout;
  std::string local_device;
  for (auto& n : layout.screens)
    if (n.id.is_local()) {
      n.enabled = true;
      local_device = n.device_id.value_or("");
    }
  screen_layout::ScreenNode peer;
  peer.id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 2, 19877));
  peer.device_id = "dev-peer";
  peer.label = "Peer";
  peer.online = peer.enabled = true;
  peer.x = 1920;
  peer.width = 1920;
  peer.height = 1080;
  layout.screens.push_back(peer);
  // Attached for the whole test: a single heartbeat expires after 4 s,
  // which a busy machine can take before the pointer comes back.
  AttachedGuis gui({&m}, "e2e-session");
  send(m, SetSharing{true});
  send(m, ApplyLayout{layout});
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sharing_enabled && st->layout.screens.size() == 2;
  })) << core.stderr_text();
  ASSERT_FALSE(local_device.empty());

  m.sim({"move", "1001", "500"});
  m.sim({"move", "5000", "500"});  // stops at the edge, 1919
  EXPECT_TRUE(core.wait_for_stderr(
      "[input:route:dequeue] target=None target_device=None msg=InputFocus device=dev-peer source=" + local_device))
      << core.stderr_text();
  EXPECT_TRUE(core.wait_for_stderr(
      "[input:route:dequeue] target=Some(127.0.0.2:19877) target_device=Some(\"dev-peer\") msg=MouseMove dx="))
      << core.stderr_text();
  EXPECT_TRUE(wait_until([&] {
    auto c = cursor(m);
    return c.is_object() && c["hidden"].value("1", false) && c["x"] == 960 && c["y"] == 540;
  })) << cursor(m).dump();
  EXPECT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->focus_device == "dev-peer" && st->source_device == local_device;
  }));

  // Back across the same edge: the cursor shows again where it came in.
  m.sim({"move-by", "-2000", "0"});
  EXPECT_TRUE(wait_until([&] {
    auto c = cursor(m);
    return c.is_object() && !c["hidden"].value("1", true);
  })) << cursor(m).dump();
  EXPECT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->focus_device == local_device;
  }));
  EXPECT_TRUE(core.wait_for_stderr("msg=InputFocus device=" + local_device)) << core.stderr_text();

  ASSERT_TRUE(core.send_signal(SIGINT));
  auto exit = core.wait_exit();
  ASSERT_TRUE(exit && exit->exited);
  EXPECT_EQ(exit->code, 0);
}

}  // namespace
}  // namespace pondrel::e2e
