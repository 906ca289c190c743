#include "config/app_config.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "common/record.hpp"
#include "config/fixtures.hpp"

namespace pondrel::config {
namespace {

using namespace testing;

bool is_uuid_v4(const std::string& id) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id, uuid);
}

TEST(AppConfigFile, EveryStoredLayoutLoadsAsTheCurrentOne) {
  struct Case {
    const char* fixture;
    AppConfig expected;  // an empty device id: a new one is expected
  };
  const std::vector<Case> cases = {
      {"app_config.hex", {UiLanguage::French, "desk", "pw", "Mac", "dev-1234", false, true}},
      {"app_config_with_autostart.hex", {UiLanguage::German, "desk", "", "Mac", "dev-1234", false, false}},
      {"app_config_with_device_id.hex", {UiLanguage::Japanese, "desk", "pw", "", "dev-1234", true, false}},
      {"app_config_legacy.hex", {UiLanguage::SimplifiedChinese, "desk", "pw", "Mac", "", true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto config = decode_app_config(fixture_bytes(c.fixture));
    ASSERT_TRUE(config.has_value());
    AppConfig expected = c.expected;
    if (expected.device_id.empty()) {
      EXPECT_TRUE(is_uuid_v4(config->device_id)) << config->device_id;
      expected.device_id = config->device_id;
    }
    EXPECT_EQ(*config, expected);
  }
}

TEST(AppConfigFile, EncodingIsExactAndIgnoresTrailingBytes) {
  const auto golden = fixture_bytes("app_config.hex");
  auto config = decode_app_config(golden);
  ASSERT_TRUE(config);
  EXPECT_EQ(record::encode(*config), golden);
  EXPECT_EQ(record::encoded_size(AppConfig{}), 38u);
  EXPECT_EQ(record::encode(AppConfig{}).size(), 38u);

  auto longer = golden;
  longer.push_back(0x55);
  EXPECT_EQ(decode_app_config(longer), config);

  // A bad boolean fails the current layout; the 6-field one still fits.
  auto bad_flag = golden;
  bad_flag.back() = 2;
  auto older = decode_app_config(bad_flag);
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->sharing_enabled);
  EXPECT_EQ(decode_app_config(std::vector<std::uint8_t>{9, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(decode_app_config({}), std::nullopt);
}

TEST(AppConfigFile, RepairsAndDefaults) {
  SeededRandom random(1);
  AppConfig config{UiLanguage::English, " \tdesk ", " pw ", "", "   ", true, false};
  repair_app_config(config, random);
  EXPECT_TRUE(is_uuid_v4(config.device_id)) << config.device_id;
  EXPECT_EQ(config.share_name, "desk");
  EXPECT_EQ(config.password, " pw ");  // passwords are taken as typed

  TempDir dir;
  const auto missing = dir.path() / "app_config.bin";
  EXPECT_EQ(load_app_config(missing), std::nullopt);
  write_bytes(missing, {1, 2, 3});
  EXPECT_EQ(load_app_config(missing), std::nullopt);
  AppConfig fresh = default_app_config(UiLanguage::TraditionalChinese, random);
  EXPECT_EQ(fresh.language, UiLanguage::TraditionalChinese);
  EXPECT_TRUE(fresh.share_name.empty() && fresh.password.empty() && fresh.device_name.empty());
  EXPECT_TRUE(is_uuid_v4(fresh.device_id));
  EXPECT_TRUE(fresh.gui_autostart);
  EXPECT_FALSE(fresh.sharing_enabled);
}

// The GUI and the core each write the file from a record read at their own
// start; whoever saves later must not carry its own idea of the id over the
// one stored by the other, or the machine becomes another to its peers.
TEST(AppConfigFile, ASaveKeepsTheDeviceIdStoredThere) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stored;  // empty: no file
    const char* kept;                  // nullptr: the record's id goes in
  };
  AppConfig blank_id;
  blank_id.device_id = " \t";
  auto cut = fixture_bytes("app_config.hex");
  cut.resize(cut.size() / 2);
  const std::vector<Case> cases = {
      {"no file", {}, nullptr},
      {"current layout", fixture_bytes("app_config.hex"), "dev-1234"},
      {"six-field layout", fixture_bytes("app_config_with_autostart.hex"), "dev-1234"},
      {"five-field layout", fixture_bytes("app_config_with_device_id.hex"), "dev-1234"},
      {"oldest layout, which has no id", fixture_bytes("app_config_legacy.hex"), nullptr},
      {"a blank id", record::encode(blank_id), nullptr},
      {"an unusable file (moved aside)", cut, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "Pondrel" / "app_config.bin";
    if (!c.stored.empty()) write_bytes(path, c.stored);
    AppConfig record{UiLanguage::German, "team", "pw2", "10.0.0.2", "gui-made-id", false, true};
    auto saved = save_app_config(path, record);
    ASSERT_TRUE(saved);
    const std::string expected = c.kept != nullptr ? c.kept : "gui-made-id";
    EXPECT_EQ(*saved, expected);
    record.device_id = expected;
    EXPECT_EQ(load_app_config(path), record) << "everything else is the record's";
  }
}

TEST(AppConfigFile, SavedPrivatelyAndReplacedWhole) {
  TempDir dir;
  const auto folder = dir.path() / "Library" / "Application Support" / "Pondrel";
  const auto path = folder / "app_config.bin";
  write_bytes(path, fixture_bytes("app_config_legacy.hex"));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

  // An older file loads, and the next save writes the current layout.
  auto config = load_app_config(path);
  ASSERT_TRUE(config);
  const std::string device_id = config->device_id;
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  config->share_name = "desk2";
  ASSERT_TRUE(save_app_config(path, *config));

  // The old file was replaced, not rewritten in place: a reader that had it
  // open still sees every old byte.
  std::vector<std::uint8_t> seen(256);
  const auto n = ::read(reader, seen.data(), seen.size());
  ::close(reader);
  seen.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  EXPECT_EQ(seen, fixture_bytes("app_config_legacy.hex"));

  auto again = load_app_config(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->device_id, device_id);
  EXPECT_EQ(again->share_name, "desk2");
  EXPECT_EQ(mode_of(path), 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "app_config.bin");

  // A folder that does not exist yet is made private to the user.
  const auto fresh_folder = dir.path() / "home2" / "Pondrel";
  ASSERT_TRUE(save_app_config(fresh_folder / "app_config.bin", *config));
  EXPECT_EQ(mode_of(fresh_folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "home2"), 0700u);
  EXPECT_EQ(mode_of(fresh_folder / "app_config.bin"), 0600u);

  // A save that cannot write reports the failure.
  const auto blocked = dir.path() / "blocked";
  write_bytes(blocked, {1});
  EXPECT_FALSE(save_app_config(blocked / "app_config.bin", *config));
}

}  // namespace
}  // namespace pondrel::config
