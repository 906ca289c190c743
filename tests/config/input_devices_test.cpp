#include "config/input_devices.hpp"

#include <gtest/gtest.h>

#include "config/fixtures.hpp"

namespace pondrel::config {
namespace {

using namespace testing;

TEST(InputDevices, FileLoadsAsASet) {
  EXPECT_EQ(decode_unshared_input_devices(fixture_bytes("input_devices.hex")),
            (UnsharedInputDevices{"kbd-1", "mouse-2"}));
  EXPECT_EQ(decode_unshared_input_devices(std::vector<std::uint8_t>{1, 0}), std::nullopt);
  EXPECT_TRUE(load_unshared_input_devices(std::nullopt).empty());
}

TEST(InputDevices, SharingSwitchChangesTheSetOnlyWhenNeeded) {
  struct Case {
    const char* id;
    bool shared;
    bool changed;
  };
  UnsharedInputDevices set{"kbd-1"};
  const std::vector<Case> steps = {
      {"mouse-2", true, false},  // already shared
      {"mouse-2", false, true},
      {"mouse-2", false, false},
      {"kbd-1", true, true},
  };
  for (const auto& s : steps)
    EXPECT_EQ(set_input_device_unshared(set, s.id, s.shared), s.changed) << s.id << " " << s.shared;
  EXPECT_EQ(set, (UnsharedInputDevices{"mouse-2"}));
}

TEST(InputDevices, SavedAndLoaded) {
  TempDir dir;
  const auto path = dir.path() / "Pondrel" / "input_devices.bin";
  EXPECT_TRUE(load_unshared_input_devices(path).empty());
  EXPECT_TRUE(save_unshared_input_devices(std::nullopt, {"x"}));
  ASSERT_TRUE(save_unshared_input_devices(path, {"kbd-1", "mouse-2"}));
  EXPECT_EQ(load_unshared_input_devices(path), (UnsharedInputDevices{"kbd-1", "mouse-2"}));
  EXPECT_EQ(mode_of(path), 0600u);
}

}  // namespace
}  // namespace pondrel::config
