#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "config/app_config.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/home_fixture.hpp"
#include "gui/settings_save.hpp"

namespace pondrel::gui {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

using SettingsSave = HomeTest;

TEST_F(SettingsSave, AppConfigIsWrittenPrivateAndWholeAsTheCoreWritesIt) {
  ::umask(0);
  config::AppConfig c;
  c.share_name = "desk";
  c.password = "secret";
  c.device_id = "dev-1";
  ASSERT_TRUE(save_app_config(c));
  ::umask(022);
  const fs::path file = app_data() / "app_config.bin";
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(config::load_app_config(file), c);
  // Replaced, never rewritten in place: a reader holding the old file keeps
  // reading whole old bytes.
  struct stat before {};
  ::stat(file.c_str(), &before);
  c.password = "other";
  ASSERT_TRUE(save_app_config(c));
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(config::load_app_config(file), c);
  // Nothing left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A keeper whose core is unhealthy and whose restart waits until released.
struct BlockingKeeper {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::int64_t> keep_from;
  std::thread worker;
  int saves = 0;
  CoreLine line;

  CoreKeeper keeper() {
    CoreKeeper k;
    k.core = &line;
    k.healthy = [] { return false; };
    k.ensure = [this](std::int64_t from) -> Result<CoreStartOutcome> {
      keep_from.push_back(from);
      entered.set_value();
      released.wait();
      return CoreStartOutcome::Spawned;
    };
    k.in_background = [this](std::function<void()> work) { worker = std::thread(std::move(work)); };
    k.save = [this](const config::AppConfig&) -> Result<void> {
      ++saves;
      return {};
    };
    return k;
  }
};

TEST_F(SettingsSave, TheCoreIsRestartedOffTheCallingThreadWithoutTheStateLockAndKeepsTheCommand) {
  SharedGuiState state(new_gui_state({}, true));
  BlockingKeeper b;
  save_settings(state, "desk", "pw", b.keeper());
  b.entered.get_future().wait();
  // The restart is under way: the caller returned, and the state is free.
  EXPECT_FALSE(state.held_elsewhere());
  EXPECT_EQ(state.lock()->config.share_name, "desk");
  auto commands = core_ipc::command_file_paths(core_ipc::core_commands_dir());
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(b.keep_from.size(), 1u);
  EXPECT_GE(command_file_time(commands[0]).value_or(0), b.keep_from[0]) << "the restart would delete it";
  b.release.set_value();
  b.worker.join();
  EXPECT_EQ(b.saves, 1);
}

TEST_F(SettingsSave, UnchangedValuesNeitherSaveNorSend) {
  config::AppConfig c;
  c.share_name = "desk";
  c.password = "pw";
  SharedGuiState state(new_gui_state(c, true));
  BlockingKeeper b;
  save_settings(state, "desk", "pw", b.keeper());
  EXPECT_EQ(b.saves, 0);
  EXPECT_FALSE(b.worker.joinable());
  EXPECT_TRUE(core_ipc::command_file_paths(core_ipc::core_commands_dir()).empty());
}

// On a first run the GUI's settings, made before its core started, carry an
// id of their own, while the core stored another and runs with it.
TEST_F(SettingsSave, TheFirstSaveKeepsTheIdTheCoreStored) {
  const fs::path file = app_data() / "app_config.bin";
  config::AppConfig core_stored;
  core_stored.device_id = "id-of-the-core";
  ASSERT_TRUE(config::save_app_config(file, core_stored));
  config::AppConfig gui_default;
  gui_default.device_id = "id-the-gui-made";
  gui_default.language = config::UiLanguage::French;
  SharedGuiState state(new_gui_state(gui_default, true));
  CoreKeeper keeper;
  keeper.healthy = [] { return true; };
  keeper.in_background = [](std::function<void()> work) { work(); };

  save_settings(state, "studio", "pw", keeper);
  auto stored = config::load_app_config(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->device_id, "id-of-the-core");
  EXPECT_EQ(stored->share_name, "studio");
  EXPECT_EQ(stored->language, config::UiLanguage::French);
  EXPECT_EQ(state.lock()->config.device_id, "id-of-the-core") << "the GUI's record takes the stored id";

  save_settings(state, "studio", "pw2", keeper);
  EXPECT_EQ(config::load_app_config(file)->device_id, "id-of-the-core");
}

TEST(CommandFileTime, ReadsTheMillisecondsOfBothNameForms) {
  EXPECT_EQ(command_file_time("/x/1700000000123-42-000000000007.cmd"), 1700000000123);
  EXPECT_EQ(command_file_time("/x/1700000000123-42.cmd"), 1700000000123);
  EXPECT_EQ(command_file_time("/x/abc.cmd"), std::nullopt);
  EXPECT_EQ(command_file_time("/x/1700000000123.cmd"), std::nullopt);
}

}  // namespace
}  // namespace pondrel::gui
