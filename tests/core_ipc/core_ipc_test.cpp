// The records of the GUI-core exchange as bytes: the command's variant
// numbers, the status's size, and the status file read back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"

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

  std::string pattern = (std::filesystem::temp_directory_path() / "pondrel-ipc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::path file = std::filesystem::path(pattern) / "ipc" / "core_state.bin";
  ASSERT_TRUE(write_core_status_file(file, st));
  EXPECT_EQ(read_core_status_file(file), st);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace pondrel::core_ipc
