// The records of the GUI-core exchange as bytes: the command's variant
// numbers, the status's size, and the status file read back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <fstream>

#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"
#include "support/fifo_guard.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::core_ipc {
namespace {

std::uint32_t leading_index(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

TEST(CoreCommandRecord, VariantNumbersAreTheFileFormat) {
  struct Case {
    CoreCommand command;
    std::uint32_t index;
  };
  const std::vector<Case> cases = {
      {GuiSessionHeartbeat{"s"}, 0},
      {SetSharing{true}, 1},
      {UpdateSettings{"n", "p"}, 2},
      {Shutdown{}, 3},
      {ManualConnect{SocketAddr::v4(127, 0, 0, 1, 19877), std::nullopt}, 4},
      {ApplyLayout{}, 5},
      {RequestScreenshot{}, 6},
      {SetInputDeviceShared{"o", "i", true}, 7},
      {ReloadInputPreferences{}, 8},
      {ReservedCommand<9>{}, 9},
      {ReservedCommand<10>{}, 10},
  };
  for (const auto& c : cases) {
    auto bytes = record::encode(c.command);
    EXPECT_EQ(leading_index(bytes), c.index);
    bytes.push_back(0x77);  // bytes after the record are ignored
    EXPECT_EQ(decode_core_command(bytes), c.command) << c.index;
  }
  EXPECT_EQ(decode_core_command(std::vector<std::uint8_t>{11, 0, 0, 0}), std::nullopt);
  // SetSharing with a bool byte that is neither 0 nor 1.
  EXPECT_EQ(decode_core_command(std::vector<std::uint8_t>{1, 0, 0, 0, 2}), std::nullopt);
}

TEST(CoreStatusRecord, SizeFollowsItsFieldsAndTheFileReadsBack) {
  CoreStatus st;
  st.sequence = 3;
  st.focus_device = "abc";
  st.machines.push_back({"dev", "Mac", true, {{"k1", "Keyboard", InputDeviceKind::Keyboard, false}}});
  st.transfer = CoreTransferProgress{"a.txt", 1, 2, true};
  st.recent_events = {"line"};
  const std::size_t expected = 45 + st.status_text.size() + record::encoded_size(st.layout) + (9 + 3) + 1 +
                               8 + (25 + 3 + 3 + (21 + 2 + 8)) + (26 + 5) + 8 + (8 + 4);
  EXPECT_EQ(record::encode(st).size(), expected);

  const ::pondrel::testing::TempDir dir("pondrel-ipc");
  std::filesystem::path file = dir / "ipc" / "core_state.bin";
  ASSERT_TRUE(write_core_status_file(file, st));
  EXPECT_EQ(read_core_status_file(file), st);
}

// The largest command the GUI writes: a full layout with full history lists,
// IPv6 addresses, device ids and long machine names everywhere.
TEST(CommandFileBound, TheLargestLegitimateCommandFitsWithRoomToSpare) {
  screen_layout::ScreenNode node;
  std::array<std::uint8_t, 16> ip{};
  ip.fill(0xfe);
  node.id = screen_layout::ScreenNodeId::peer(SocketAddr::v6(ip, 19877));
  node.device_id = std::string(36, 'd');
  node.label = std::string(255, 'L');
  ApplyLayout apply;
  apply.layout.screens.assign(screen_layout::kMaxLayoutScreens, node);
  apply.layout.deleted.assign(screen_layout::kHistoryCap, node);
  apply.layout.recent.assign(screen_layout::kHistoryCap, node);
  const std::size_t largest = record::encode(CoreCommand{apply}).size();
  EXPECT_LT(largest * 4, kMaxCommandFileBytes) << largest;
}

// Two listings of one folder, the second made after the first: nothing is
// taken from the first at or after a name only the second holds, since an
// earlier file of the same writer may still have been coming in.
TEST(CommandListingCut, NamesFromTheFirstArrivalTheFirstListingMissedOnAreHeldBack) {
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> first, second, taken;
    bool held_back;
  };
  const Case cases[] = {
      {"same listing twice", {"1.cmd", "2.cmd"}, {"1.cmd", "2.cmd"}, {"1.cmd", "2.cmd"}, false},
      {"taken by someone between", {"1.cmd", "2.cmd"}, {"2.cmd"}, {"1.cmd", "2.cmd"}, false},
      {"newer file after all", {"1.cmd", "2.cmd"}, {"1.cmd", "2.cmd", "3.cmd"}, {"1.cmd", "2.cmd"}, false},
      {"missed file in the middle", {"1.cmd", "3.cmd", "4.cmd"}, {"1.cmd", "2.cmd", "3.cmd", "4.cmd"}, {"1.cmd"}, true},
      {"missed file first", {"2.cmd"}, {"1.cmd", "2.cmd"}, {}, true},
      {"only the earliest miss counts", {"1.cmd", "3.cmd", "5.cmd"}, {"1.cmd", "2.cmd", "3.cmd", "4.cmd", "5.cmd"},
       {"1.cmd"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandListing cut = cut_command_listing(c.first, c.second);
    EXPECT_EQ(cut.paths, c.taken);
    EXPECT_EQ(cut.held_back, c.held_back);
  }
}

class CommandFolder : public ::testing::Test {
 protected:
  CommandFolder() { std::filesystem::create_directory(dir); }
  void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  ::pondrel::testing::TempDir root{"pondrel-cmds"};
  std::filesystem::path dir = root / "commands";
};

// Any process of the user can fill the folder: a pass reads a bounded
// number of files, the earliest, and says the rest are waiting.
TEST_F(CommandFolder, APassTakesTheEarliestFilesUpToItsBoundAndHoldsTheRestBack) {
  const auto good = record::encode(CoreCommand{SetSharing{true}});
  constexpr std::size_t kFiles = kMaxCommandFilesPerPass * 2 + 5;
  for (std::size_t i = 0; i < kFiles; ++i) write(dir / command_file_name(1000 + static_cast<std::int64_t>(i), 7, 0), good);
  std::vector<std::size_t> passes;
  std::filesystem::path last;
  for (bool held_back = true; held_back;) {
    CommandPass pass = take_command_pass(dir);
    held_back = pass.held_back;
    passes.push_back(pass.files.size());
    for (const auto& f : pass.files) {
      EXPECT_LT(last.native(), f.path.native());  // in order across passes
      last = f.path;
    }
  }
  EXPECT_EQ(passes, (std::vector<std::size_t>{kMaxCommandFilesPerPass, kMaxCommandFilesPerPass, 5}));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(CommandFolder, OnlyRegularFilesWithinTheBoundAreReadAndEverythingPlantedIsCleared) {
  const auto good = record::encode(CoreCommand{SetSharing{true}});
  ASSERT_TRUE(::pondrel::testing::make_fifo(dir / "1-fifo.cmd"));
  write(root / "elsewhere.bin", good);
  std::filesystem::create_symlink(root / "elsewhere.bin", dir / "2-link.cmd");
  auto big = good;
  big.resize(kMaxCommandFileBytes + 1);
  write(dir / "3-big.cmd", big);
  std::filesystem::create_directories(dir / "4-folder.cmd" / "inside");
  write(dir / "5-good.cmd", good);
  write(dir / "6-garbage.cmd", {0xde, 0xad});

  std::vector<CommandFile> taken;
  EXPECT_TRUE(::pondrel::testing::returns_without_a_writer(dir / "1-fifo.cmd",
                                                           [&] { taken = take_command_files(dir); }));

  struct Want {
    const char* name;
    bool command;
    const char* refused;  // the end of the refusal, "" when read
  };
  const Want want[] = {
      {"1-fifo.cmd", false, "1-fifo.cmd is a FIFO"},
      {"2-link.cmd", false, "2-link.cmd is a symbolic link"},
      {"3-big.cmd", false, "3-big.cmd is larger than 1048576 bytes"},
      {"4-folder.cmd", false, "4-folder.cmd is a folder"},
      {"5-good.cmd", true, ""},
      {"6-garbage.cmd", false, ""},
  };
  ASSERT_EQ(taken.size(), std::size(want));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(taken[i].path, dir / want[i].name);
    EXPECT_EQ(taken[i].command.has_value(), want[i].command);
    EXPECT_TRUE(taken[i].refused.ends_with(want[i].refused)) << taken[i].refused;
    EXPECT_EQ(taken[i].refused.empty(), std::string_view(want[i].refused).empty());
  }
  EXPECT_EQ(taken[4].command, CoreCommand{SetSharing{true}});

  // The folder that can't be deleted is out of the way; a link's target is
  // not touched.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"4-folder.cmd.refused"});
  EXPECT_TRUE(std::filesystem::exists(root / "elsewhere.bin"));
  EXPECT_TRUE(take_command_files(dir).empty());
}

}  // namespace
}  // namespace pondrel::core_ipc
