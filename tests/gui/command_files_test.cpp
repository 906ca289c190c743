#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/home_fixture.hpp"
#include "gui/status_thread.hpp"
#include "platform/folder_watch.hpp"
#include "support/log_capture.hpp"

namespace pondrel::gui {
namespace {

namespace fs = std::filesystem;
using namespace core_ipc;
using testing::HomeTest;
using testing::read_text;

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::string s = read_text(p);
  return {s.begin(), s.end()};
}

using CommandFiles = HomeTest;

TEST_F(CommandFiles, GoldenBytesReadBackByTheCoresReader) {
  struct Case {
    CoreCommand command;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {SetSharing{true}, {0x01, 0, 0, 0, 0x01}},
      {SetSharing{false}, {0x01, 0, 0, 0, 0x00}},
      {Shutdown{}, {0x03, 0, 0, 0}},
      {GuiSessionHeartbeat{"7-9"}, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, '7', '-', '9'}},
      {UpdateSettings{"ab", ""}, {0x02, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}},
      {SetInputDeviceShared{"o", "i", true},
       {0x07, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'o', 1, 0, 0, 0, 0, 0, 0, 0, 'i', 1}},
      {RequestScreenshot{}, {0x06, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto path = send_core_command(c.command);
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(bytes_of(*path), c.bytes);
    auto taken = take_command_files(core_commands_dir());
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].command, c.command);
    EXPECT_FALSE(fs::exists(*path));
  }
  auto show = send_gui_command(ShowMainWindow{});
  ASSERT_TRUE(show);
  EXPECT_EQ(bytes_of(*show), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(show->parent_path(), gui_commands_dir());
}

TEST_F(CommandFiles, CommandsOfOneMillisecondAllSurviveInWritingOrder) {
  // Far more than one millisecond holds: names must stay apart by the
  // sequence, not the clock.
  std::vector<fs::path> written;
  for (int i = 0; i < 200; ++i) {
    auto p = send_core_command(SetInputDeviceShared{"me", std::to_string(i), true});
    ASSERT_TRUE(p) << p.error().text;
    written.push_back(*p);
  }
  auto listed = command_file_paths(core_commands_dir());
  EXPECT_EQ(listed, written);
  auto taken = take_command_files(core_commands_dir());
  ASSERT_EQ(taken.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(std::get<SetInputDeviceShared>(*taken[i].command).input, std::to_string(i));
}

TEST_F(CommandFiles, FourThreadsAtOnceKeepEveryCommandInOrderPerThread) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i)
        if (!send_core_command(SetInputDeviceShared{"t" + std::to_string(t), std::to_string(i), true})) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::map<std::string, int> next;
  int count = 0;
  for (const auto& f : take_command_files(core_commands_dir())) {
    ASSERT_TRUE(f.command);
    const auto& c = std::get<SetInputDeviceShared>(*f.command);
    EXPECT_EQ(c.input, std::to_string(next[c.owner]++)) << c.owner;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

// The core lists its folder only when the folder shows an arrival or its
// last pass held files back; with writers at work during its passes it must
// still take every file once, and each writer's in order.
TEST_F(CommandFiles, PassesWhileWritersWorkTakeEveryCommandOnceInOrderPerWriter) {
  constexpr int kThreads = 4, kEach = 300;
  fs::create_directories(core_commands_dir());
  platform::FolderWatch watch(core_commands_dir());
  std::atomic<int> writing{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &writing] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(send_core_command(SetInputDeviceShared{"t" + std::to_string(t), std::to_string(i), true}));
      --writing;
    });
  }
  std::map<std::string, int> next;
  int count = 0, held_back_passes = 0;
  bool pending = false;
  // After the last writer, passes go on until one finds nothing to do, as
  // the idle core's would.
  for (bool writers_done = false;;) {
    writers_done = writing.load() == 0;
    if (!watch.maybe_changed() && !pending) {
      if (writers_done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    CommandPass pass = take_command_pass(core_commands_dir());
    pending = pass.held_back;
    held_back_passes += pass.held_back ? 1 : 0;
    for (const auto& f : pass.files) {
      // No ASSERT while the writers run: leaving early would end the test
      // with their threads still joinable.
      EXPECT_TRUE(f.command) << f.path;
      if (!f.command) continue;
      const auto& c = std::get<SetInputDeviceShared>(*f.command);
      EXPECT_EQ(c.input, std::to_string(next[c.owner]++)) << c.owner;
      ++count;
    }
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, kThreads * kEach) << held_back_passes << " passes held files back";
  EXPECT_TRUE(command_file_paths(core_commands_dir()).empty());
}

TEST(CommandFileNames, FixedWidthsKeepByteOrderEqualToWritingOrder) {
  EXPECT_EQ(command_file_name(1700000000123, 42, 7), "1700000000123-42-000000000007.cmd");
  std::vector<std::string> names = {command_file_name(1700000000123, 42, 10), command_file_name(1700000000123, 42, 9),
                                    command_file_name(1700000000124, 42, 0),
                                    // an older writer's name
                                    "1700000000122-42.cmd"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1700000000122-42.cmd", command_file_name(1700000000123, 42, 9),
                                             command_file_name(1700000000123, 42, 10),
                                             command_file_name(1700000000124, 42, 0)}));
}

CoreStatus sample_status() {
  CoreStatus s;
  s.sequence = 5;
  s.updated_at_ms = 1700000000000;
  s.sharing_enabled = true;
  s.listen_port = 19877;
  s.connected_count = 2;
  s.status_text = "Sharing input";
  s.focus_device = "dev-a";
  s.source_device = "dev-b";
  s.machines = {{"dev-a", "Studio", true, {{"k1", "Keyboard", InputDeviceKind::Keyboard, true}}}};
  s.recent_events = {"one", "two"};
  return s;
}

TEST_F(CommandFiles, StatusFileReadsInEachLayoutAndNotWhenCutShort) {
  CoreStatus full = sample_status();
  CoreStatus without_extra = full;
  without_extra.source_device.reset();
  CoreStatus without_both = without_extra;
  without_both.focus_device.reset();

  const fs::path file = core_status_path();
  fs::create_directories(file.parent_path());
  auto write = [&](const std::vector<std::uint8_t>& b) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  write(record::encode(full));
  EXPECT_EQ(read_core_status(), full);
  write(record::encode(LegacyCoreStatusWithFocus{full}));
  EXPECT_EQ(read_core_status(), without_extra);
  write(record::encode(LegacyCoreStatus{full}));
  EXPECT_EQ(read_core_status(), without_both);
  auto cut = record::encode(full);
  cut.resize(cut.size() / 2);
  write(cut);
  EXPECT_EQ(read_core_status(), std::nullopt);
  fs::remove(file);
  EXPECT_EQ(read_core_status(), std::nullopt);
}

TEST_F(CommandFiles, GuiCommandFilesAreTakenInNameOrderAndOthersLeftAlone) {
  pondrel::testing::LogCapture log("warn");
  const fs::path dir = gui_commands_dir();
  fs::create_directories(dir);
  auto put = [&](const std::string& name, std::vector<std::uint8_t> b) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  put("1700000000002-9.cmd", record::encode(GuiCommand{OpenScreenHost{5900, "studio"}}));
  put("1700000000001-9.cmd", {0, 0, 0, 0});
  put("1700000000003-9.cmd", {2, 0, 0, 0});  // no such command
  put("1700000000004-9.cmd", {1, 0, 0, 0, 1});  // cut short
  put("x.CMD", {0, 0, 0, 0});
  put("x.cmd.tmp", {0, 0, 0, 0});

  auto commands = take_gui_commands();
  EXPECT_EQ(commands, (std::vector<GuiCommand>{ShowMainWindow{}, OpenScreenHost{5900, "studio"}}));
  EXPECT_EQ(log.count("[gui:ipc] ignored unreadable command"), 2u);
  EXPECT_TRUE(log.contains("1700000000003-9.cmd"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"x.CMD", "x.cmd.tmp"}));
  EXPECT_TRUE(take_gui_commands().empty());
}

}  // namespace
}  // namespace pondrel::gui
