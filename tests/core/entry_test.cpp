#include <gtest/gtest.h>

#include <fstream>

#include "core/entry.hpp"
#include "core/file_provider_hook.hpp"

namespace pondrel::core {
namespace {

namespace fs = std::filesystem;

TEST(CoreMode, OptionsAreWholeExactArgumentsWithSetupThenUninstallThenInstall) {
  struct Case {
    std::vector<std::string> args;
    CoreMode mode;
  };
  const Case cases[] = {
      {{}, CoreMode::Service},
      {{"--pondrel-install"}, CoreMode::Install},
      {{"x", "--pondrel-install-helper"}, CoreMode::Install},
      {{"--pondrel-uninstall"}, CoreMode::Uninstall},
      {{"--pondrel-uninstall-helper", "--pondrel-install"}, CoreMode::Uninstall},
      {{"--pondrel-install", "--pondrel-uninstall", "--pondrel-system-setup"}, CoreMode::SystemSetup},
      {{"--Pondrel-Install"}, CoreMode::Service},
      {{"--pondrel-install=yes"}, CoreMode::Service},
      {{"--pondrel-install "}, CoreMode::Service},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(core_mode(c.args), c.mode) << joined;
  }
}

TEST(FileProviderBundle, FoundInPlugInsBesideTheProgramFolderWhenSwitchedOn) {
  fs::path app = fs::temp_directory_path() / ("pdl-fp-" + std::to_string(::getpid())) / "Pondrel.app" / "Contents";
  fs::create_directories(app / "MacOS");
  fs::path exe = app / "MacOS" / "pondrel-core";
  fs::path bundle = app / "PlugIns" / "PondrelFileProvider.appex";

  EXPECT_FALSE(file_provider_bundle(true, exe)) << "no bundle yet";
  fs::create_directories(bundle);
  EXPECT_EQ(file_provider_bundle(true, exe), bundle);
  EXPECT_FALSE(file_provider_bundle(false, exe));
  EXPECT_FALSE(file_provider_bundle(true, std::nullopt));
  fs::remove_all(app.parent_path().parent_path());
}

}  // namespace
}  // namespace pondrel::core
