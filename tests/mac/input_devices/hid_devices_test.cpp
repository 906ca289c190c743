#include "mac/input_devices/hid_devices.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>


namespace pondrel::mac::input_devices {
namespace {

using K = InputDeviceKind;

std::string fixture(const char* name) {
  return std::string(PONDREL_SOURCE_DIR) + "/tests/mac/input_devices/fixtures/" + name;
}

// Points the registry tool at the repo's stand-in, scripted by env vars.
class FakeIoreg : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PONDREL_TOOL_ROOT", (std::string(PONDREL_SOURCE_DIR) + "/standin/tools").c_str(), 1);
    unsetenv("PONDREL_FAKE_IOREG_EXIT");
    unsetenv("PONDREL_SIM_DIR");
  }
  void TearDown() override {
    unsetenv("PONDREL_TOOL_ROOT");
    unsetenv("PONDREL_FAKE_IOREG_FILE");
    unsetenv("PONDREL_FAKE_IOREG_EXIT");
  }
};

TEST(HidDeviceId, HashesTheIdentityText) {
  HidRegistryEntry e;
  e.vendor_id = 1452;
  e.product_id = 641;
  e.location_id = 20;
  e.transport = "USB";
  EXPECT_EQ(hid_device_id(e, "Desk Keyboard"), "abb7838d292ac111");
  // Absent properties take part as None, so they change the id.
  HidRegistryEntry bare;
  EXPECT_NE(hid_device_id(bare, "Keyboard"), hid_device_id(bare, "Mouse"));
  EXPECT_EQ(hid_device_id(bare, "Keyboard").size(), 16u);
}

TEST(IoregParse, PropertiesAnywhereInTheLineHexOrDecimal) {
  auto entries = parse_ioreg_output(
      "+-o A  <class IOHIDDevice>\n"
      "  | {\n"
      "  |   \"VendorID\" = 0x5ac\n"
      "  |   \"ProductID\" = 641,\n"
      "  |   \"LocationID\" = nonsense\n"
      "  |   \"Product\" = no quotes\n"
      "  |   \"Transport\" = \"USB\" \n"
      "  |   \"PrimaryUsagePage\" = 1}\n"
      "  |   \"PrimaryUsage\" = 2\n"
      "  |   \"PrimaryUsage\" = 6\n"
      "  | }\n"
      "  |-o B  <class IOHIDInterface>\n"
      "    |   \"Product\" = \"Caf\xC3\xA9 \xFF Pad\"\n");
  ASSERT_EQ(entries.size(), 3u);  // an empty one before the first node line
  const auto& a = entries[1];
  EXPECT_EQ(a.vendor_id, 1452u);
  EXPECT_EQ(a.product_id, 641u);
  EXPECT_EQ(a.location_id, std::nullopt);
  EXPECT_EQ(a.product, std::nullopt);
  EXPECT_EQ(a.transport, "USB");
  EXPECT_EQ(a.usage_page, 1u);
  EXPECT_EQ(a.usage, 6u);  // a later line overwrites
  EXPECT_EQ(entries[2].product, "Caf\xC3\xA9 \xEF\xBF\xBD Pad");
}

TEST(DeviceFromEntry, OnlyGenericDesktopKeyboardsAndMice) {
  struct Case {
    std::optional<std::uint64_t> page, usage;
    std::optional<std::string> product;
    std::optional<InputDeviceKind> kind;
    std::string name;
  };
  const Case cases[] = {
      {1, 6, "Desk Keyboard", K::Keyboard, "Desk Keyboard"},
      {1, 2, std::nullopt, K::Mouse, "Mouse"},
      {1, 6, "   ", K::Keyboard, "Keyboard"},
      {12, 1, "Consumer", std::nullopt, ""},
      {1, 5, "Gamepad", std::nullopt, ""},
      {std::nullopt, 6, "x", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    HidRegistryEntry e;
    e.usage_page = c.page;
    e.usage = c.usage;
    e.product = c.product;
    auto d = device_from_entry(e);
    ASSERT_EQ(d.has_value(), c.kind.has_value()) << c.name;
    if (!d) continue;
    EXPECT_EQ(d->kind, *c.kind);
    EXPECT_EQ(d->name, c.name);
    EXPECT_TRUE(d->shared);
  }
}

std::vector<std::pair<std::string, K>> names(const std::vector<InputDeviceInfo>& list) {
  std::vector<std::pair<std::string, K>> out;
  for (const auto& d : list) out.emplace_back(d.name, d.kind);
  return out;
}

TEST(FinishDeviceList, FillsMergesNumbersAndSorts) {
  auto dev = [](std::string id, std::string name, K kind) { return InputDeviceInfo{id, name, kind, true}; };
  struct Case {
    const char* what;
    std::vector<InputDeviceInfo> parsed;
    std::vector<std::pair<std::string, K>> expected;
  };
  const Case cases[] = {
      {"nothing listed", {}, {{"System Keyboard", K::Keyboard}, {"System Mouse", K::Mouse}}},
      {"only a trackpad",
       {dev("t", "Trackpad", K::Mouse)},
       {{"System Keyboard", K::Keyboard}, {"Trackpad", K::Mouse}}},
      {"a receiver of both kinds stays twice, numbered",
       {dev("a", "USB Receiver", K::Keyboard), dev("b", "USB Receiver", K::Mouse)},
       {{"USB Receiver (1)", K::Keyboard}, {"USB Receiver (2)", K::Mouse}}},
      {"a receiver's second keyboard interface goes",
       {dev("a", "USB Receiver", K::Keyboard), dev("b", "usb  RECEIVER", K::Keyboard)},
       {{"USB Receiver", K::Keyboard}, {"System Mouse", K::Mouse}}},
      {"equal plain names are all kept and numbered in listing order",
       {dev("z", "Desk Keyboard", K::Keyboard), dev("a", "Desk Keyboard", K::Keyboard),
        dev("m", "Mouse", K::Mouse)},
       {{"Desk Keyboard (1)", K::Keyboard}, {"Desk Keyboard (2)", K::Keyboard}, {"Mouse", K::Mouse}}},
      {"the first of two equal ids stays",
       {dev("same", "B", K::Keyboard), dev("same", "A", K::Keyboard), dev("m", "M", K::Mouse)},
       {{"B", K::Keyboard}, {"M", K::Mouse}}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(finish_device_list(c.parsed, {})), c.expected) << c.what;

  auto withheld = finish_device_list({dev("k", "K", K::Keyboard), dev("m", "M", K::Mouse)}, {"m"});
  EXPECT_TRUE(withheld[0].shared);
  EXPECT_FALSE(withheld[1].shared);
  EXPECT_TRUE(has_shared_device_of_kind(withheld, K::Keyboard));
  EXPECT_FALSE(has_shared_device_of_kind(withheld, K::Mouse));
}

TEST_F(FakeIoreg, ListsADeskOfSeveralDevices) {
  setenv("PONDREL_FAKE_IOREG_FILE", fixture("desk.txt").c_str(), 1);
  auto list = HidDeviceLister().list({"abb7838d292ac111"});
  std::vector<std::pair<std::string, K>> expected = {
      {"Apple Internal Keyboard / Trackpad (1)", K::Keyboard},
      {"Desk Keyboard (1)", K::Keyboard},
      {"Desk Keyboard (2)", K::Keyboard},
      {"USB Receiver (1)", K::Keyboard},
      {"Apple Internal Keyboard / Trackpad (2)", K::Mouse},
      {"Mouse", K::Mouse},
      {"USB Receiver (2)", K::Mouse},
  };
  EXPECT_EQ(names(list), expected);
  // The two desk keyboards differ only by location, so their ids differ.
  EXPECT_EQ(list[1].id, "2d30e11a0c3bb21e");
  EXPECT_EQ(list[2].id, "f55038c50c82f5c5");
  for (const auto& d : list) EXPECT_TRUE(d.shared) << d.name;

  auto withheld = HidDeviceLister().list({"f55038c50c82f5c5"});
  EXPECT_FALSE(withheld[2].shared);
  EXPECT_TRUE(withheld[1].shared);
}

TEST_F(FakeIoreg, FailingOrMissingToolGivesTheSyntheticDevices) {
  auto synthetic = std::vector<std::pair<std::string, K>>{{"System Keyboard", K::Keyboard},
                                                          {"System Mouse", K::Mouse}};
  setenv("PONDREL_FAKE_IOREG_FILE", fixture("desk.txt").c_str(), 1);
  setenv("PONDREL_FAKE_IOREG_EXIT", "1", 1);
  EXPECT_EQ(names(HidDeviceLister().list({})), synthetic);
  setenv("PONDREL_TOOL_ROOT", "/nonexistent-tool-root", 1);
  EXPECT_EQ(names(HidDeviceLister().list({})), synthetic);
}

}  // namespace
}  // namespace pondrel::mac::input_devices
