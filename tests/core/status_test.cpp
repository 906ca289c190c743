// The status record and its file: what each field is filled with, how the
// file is replaced, and that the stop removes it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "clipboard/transfer_progress.hpp"
#include "core/core_fixture.hpp"
#include "core/recent_events.hpp"
#include "core/status.hpp"
#include "core/stop.hpp"
#include "support/log_capture.hpp"

namespace pondrel::core::testing {
namespace {

class Status : public CoreFixture {
 protected:
  void SetUp() override { start(); }
};

TEST_F(Status, FieldsComeFromTheCoreState) {
  screen_layout::ScreenNode online_peer;
  online_peer.id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 2, 19877));
  online_peer.online = true;
  screen_layout::ScreenNode offline_peer = online_peer;
  offline_peer.id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 3, 19877));
  offline_peer.online = false;
  state->layout.screens.push_back(online_peer);
  state->layout.screens.push_back(offline_peer);
  state->layout.screens[0].label = " ";
  state->net->listen_port.store(19879);
  state->sharing_enabled = true;
  state->peer_machines["peer-b"] = core_ipc::CoreInputMachine{"peer-b", "B", true, {}};
  state->clipboard_side.shared->transfer_progress->set({"photo.png", 10, 40, true});

  auto st = build_core_status(*state, 7);
  EXPECT_EQ(st.sequence, 7u);
  EXPECT_EQ(st.updated_at_ms, static_cast<record::u128>(clock.unix_millis()));
  EXPECT_TRUE(st.core_running);
  EXPECT_TRUE(st.sharing_enabled);
  EXPECT_EQ(st.listen_port, 19879);
  EXPECT_EQ(st.connected_count, 1u);
  EXPECT_EQ(st.status_text, "Sharing input");
  EXPECT_TRUE(st.input_ready);
  EXPECT_EQ(st.layout, state->layout);
  EXPECT_EQ(st.focus_device, state->config.device_id);
  EXPECT_EQ(st.source_device, state->config.device_id);
  ASSERT_EQ(st.machines.size(), 2u);
  EXPECT_EQ(st.machines[0].device_id, state->config.device_id);
  EXPECT_EQ(st.machines[0].machine_name, "Studio Mac");  // the blank label gives way
  EXPECT_TRUE(st.machines[0].online);
  EXPECT_EQ(st.machines[1].device_id, "peer-b");
  EXPECT_EQ(st.transfer, (core_ipc::CoreTransferProgress{"photo.png", 10, 40, true}));

  // A file a peer named at length: the status keeps a file name's worth.
  state->clipboard_side.shared->transfer_progress->set({std::string(100000, 'f'), 10, 40, true});
  EXPECT_EQ(build_core_status(*state, 8).transfer->label, std::string(255, 'f'));
}

TEST(StatusRecentEvents, NoticesFirstEachLineOnceAtMostTen) {
  RecentEvents recent;
  for (int i = 0; i < 12; ++i) recent.push("event " + std::to_string(i));
  recent.push("event 11");  // equal to the last line: not added
  ASSERT_EQ(recent.lines().size(), 10u);
  EXPECT_EQ(recent.lines().front(), "event 2");

  auto lines = status_recent_events({"notice a", "event 3", "notice b"}, recent);
  EXPECT_EQ(lines, (std::vector<std::string>{"notice a", "event 3", "notice b", "event 2", "event 4", "event 5",
                                             "event 6", "event 7", "event 8", "event 9"}));
}

TEST_F(Status, FileIsPrivateReplacedWithoutAGapAndRemovedAtStop) {
  const fs::path& file = inputs.paths.status_file;
  std::atomic<bool> done{false};
  std::atomic<int> seen_missing{0};
  std::atomic<bool> first{false};
  std::thread reader([&] {
    while (!done) {
      bool present = fs::exists(file);
      if (present) first = true;
      if (first && !present) ++seen_missing;
    }
  });
  for (int i = 0; i < 200; ++i) {
    clock.advance(250ms);
    state->recent_events.push("event " + std::to_string(i));  // a change to write
    write_core_status(*state);
  }
  done = true;
  reader.join();
  EXPECT_EQ(seen_missing.load(), 0);
  EXPECT_EQ(state->status_sequence, 200u);
  EXPECT_EQ(status()->sequence, 200u);
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()) & 0777, 0600u);
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    EXPECT_TRUE(entry.path() == file || entry.path() == inputs.paths.commands_dir) << entry.path();

  ::pondrel::testing::LogCapture log;
  stop_core(*state);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(state->core_running->load());
  EXPECT_EQ(state->net->listen_port.load(), 0);
  EXPECT_TRUE(state->clipboard_stop.fired());
  EXPECT_TRUE(log.contains("[core] runtime stopped"));
}

TEST_F(Status, FailedWriteIsLoggedAndTheSequenceStillAdvances) {
  ::pondrel::testing::LogCapture log;
  // A file where the ipc folder should be.
  fs::create_directories(inputs.paths.status_file.parent_path().parent_path());
  fs::remove_all(inputs.paths.status_file.parent_path());
  { std::ofstream(inputs.paths.status_file.parent_path()) << "x"; }
  clock.advance(250ms);
  write_core_status(*state);
  EXPECT_EQ(state->status_sequence, 1u);
  EXPECT_TRUE(log.contains("[core:ipc] failed to write status: "));
}

}  // namespace
}  // namespace pondrel::core::testing
