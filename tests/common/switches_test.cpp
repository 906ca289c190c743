#include "common/switches.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/paths.hpp"
#include "support/fifo_guard.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::switches {
namespace {

namespace fs = std::filesystem;

TEST(Switches, ParseRule) {
  struct Case {
    std::optional<std::string_view> value;
    bool default_on;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, false, false}, {std::nullopt, true, true},
      {" Yes ", false, true},       {"TRUE", false, true},
      {"on", false, true},          {"1", false, true},
      {"2", false, false},          {"off", false, false},
      {"", false, false},           {"off", true, false},
      {" No\t", true, false},       {"0", true, false},
      {"maybe", true, true},        {"\xff", false, false},
      {"\xff", true, true},         {"y", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_switch(c.value, c.default_on), c.expected)
        << (c.value ? std::string(*c.value) : "<unset>") << " default " << c.default_on;
}

TEST(Switches, EnvSwitchReadsTheEnvironment) {
  ::setenv("PONDREL_TEST_SWITCH", " Yes ", 1);
  EXPECT_TRUE(env_switch("PONDREL_TEST_SWITCH", false));
  ::setenv("PONDREL_TEST_SWITCH", "2", 1);
  EXPECT_FALSE(env_switch("PONDREL_TEST_SWITCH", false));
  ::unsetenv("PONDREL_TEST_SWITCH");
  EXPECT_FALSE(env_switch("PONDREL_TEST_SWITCH", false));
  EXPECT_TRUE(env_switch("PONDREL_TEST_SWITCH", true));
}

class DeveloperOptionFile : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  testing::TempDir dir_{"pondrel-devcfg"};
};

TEST_F(DeveloperOptionFile, CandidatesAreReadInOrderUntilOneSettles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // "" = missing
    bool on;
    int settled_by;  // index, -1 = none
  };
  const std::vector<Case> cases = {
      {"unknown value moves on to the next file",
       {"log_network_payload_details = maybe\n", "log_network_payload_details=on\n"}, true, 1},
      {"comment is cut before the value", {"log_network_payload_details = off # on\n"}, false, 0},
      {"key compared exactly", {"LOG_NETWORK_PAYLOAD_DETAILS=on\n", ""}, false, -1},
      {"first no ends the search", {"log_network_payload_details=no\n", "log_network_payload_details=on\n"}, false, 0},
      {"missing files are skipped", {"", "", "log_network_payload_details= TRUE \r\n"}, true, 2},
      {"lines after an unknown value are not read",
       {"log_network_payload_details=maybe\nlog_network_payload_details=on\n"}, false, -1},
      {"lines without = and other keys are skipped",
       {"# header\nnothing here\nother=1\n  log_network_payload_details=1\n"}, true, 0},
      {"nothing settles", {"other=on\n"}, false, -1},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> candidates;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      auto name = std::to_string(i) + ".txt";
      if (c.files[i].empty()) {
        candidates.push_back(dir_ / ("missing-" + name));
      } else {
        candidates.push_back(write(name, c.files[i]));
      }
    }
    auto got = read_developer_option(candidates);
    EXPECT_EQ(got.on, c.on) << c.name;
    if (c.settled_by < 0) {
      EXPECT_FALSE(got.settled_by.has_value()) << c.name;
    } else {
      EXPECT_EQ(got.settled_by, candidates[static_cast<std::size_t>(c.settled_by)]) << c.name;
    }
  }
}

TEST_F(DeveloperOptionFile, AFifoOrAnOversizedFileIsPassedOverWithoutWaiting) {
  const fs::path fifo = dir_ / "fifo.txt";
  ASSERT_TRUE(::pondrel::testing::make_fifo(fifo));
  // On, but far longer than any options file.
  const fs::path huge = write("huge.txt", "log_network_payload_details=on\n" + std::string(128 * 1024, '#'));
  const fs::path link = dir_ / "link.txt";
  fs::create_symlink(write("target.txt", "log_network_payload_details=yes\n"), link);

  DeveloperOption got;
  EXPECT_TRUE(::pondrel::testing::returns_without_a_writer(
      fifo, [&] { got = read_developer_option({fifo, huge, link}); }));
  EXPECT_TRUE(got.on);
  EXPECT_EQ(got.settled_by, link);
}

TEST(Paths, HomeFallbacks) {
  EXPECT_EQ(paths::home_dir_from("/h", fs::path("/acct")), fs::path("/h"));
  EXPECT_EQ(paths::home_dir_from("", fs::path("/acct")), fs::path("/acct"));
  EXPECT_EQ(paths::home_dir_from(nullptr, std::nullopt), std::nullopt);
  EXPECT_EQ(paths::home_dir_from("", std::nullopt), std::nullopt);
  EXPECT_EQ(paths::config_file_path_for(fs::path("/h"), "app_config.bin"),
            fs::path("/h/Library/Application Support/Pondrel/app_config.bin"));
  // No home: relative to the current folder.
  EXPECT_EQ(paths::config_file_path_for(std::nullopt, "app_config.bin"), fs::path("./Pondrel/app_config.bin"));
}

TEST(Paths, FollowHomeFromTheEnvironment) {
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  ::setenv("HOME", "/tmp/pondrel-home-x", 1);
  EXPECT_EQ(paths::config_file_path("ipc"), fs::path("/tmp/pondrel-home-x/Library/Application Support/Pondrel/ipc"));
  EXPECT_EQ(paths::screen_layout_path(),
            fs::path("/tmp/pondrel-home-x/Library/Application Support/Pondrel/screen_layout.bin"));
  EXPECT_EQ(paths::log_dir(), fs::path("/tmp/pondrel-home-x/Library/Logs/Pondrel"));
  if (old) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
}  // namespace pondrel::switches
