#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "mac/single_instance/single_instance.hpp"

#include "core/entry.hpp"
#include "core/file_provider_hook.hpp"
#include "support/temp_dir.hpp"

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
  const pondrel::testing::TempDir dir("pdl-fp");
  fs::path app = dir / "Pondrel.app" / "Contents";
  fs::create_directories(app / "MacOS");
  fs::path exe = app / "MacOS" / "pondrel-core";
  fs::path bundle = app / "PlugIns" / "PondrelFileProvider.appex";

  EXPECT_FALSE(file_provider_bundle(true, exe)) << "no bundle yet";
  fs::create_directories(bundle);
  EXPECT_EQ(file_provider_bundle(true, exe), bundle);
  EXPECT_FALSE(file_provider_bundle(false, exe));
  EXPECT_FALSE(file_provider_bundle(true, std::nullopt));
}

TEST(CoreEntry, ServiceRunOutcomes) {
  const pondrel::testing::TempDir tmp("pdl-entry");
  const char* old = std::getenv("TMPDIR");
  std::optional<std::string> old_tmp = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", tmp.c_str(), 1);
  fs::path socket = mac::single_instance::socket_path("core");

  struct Case {
    const char* name;
    bool other_instance;
    Result<void> outcome;
    int status;
    bool runtime_ran;
    bool socket_left;
    std::vector<std::string> stderr_has;
  };
  const Case cases[] = {
      {"success removes the socket", false, Result<void>{}, 0, true, false, {}},
      {"failure keeps the socket for the next start to replace", false, fail(ErrorKind::Other, "boom"), 1, true,
       true, {"ERROR pondrel] Pondrel core failed: boom\n", "\nPondrel core failed: boom\n"}},
      {"duplicate", true, Result<void>{}, 0, false, true,
       {"WARN  pondrel] Pondrel core instance is already running; exiting duplicate instance.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(socket);
    std::optional<mac::single_instance::Guard> other;
    if (c.other_instance) other = mac::single_instance::acquire_single_instance("core");
    bool ran = false;
    bool held_while_running = false;
    ::testing::internal::CaptureStderr();
    int status = core_entry({}, [&]() -> Result<void> {
      ran = true;
      held_while_running = fs::is_socket(socket);
      return c.outcome;
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ran, c.runtime_ran);
    EXPECT_TRUE(!ran || held_while_running) << "the guard is held while the runtime runs";
    EXPECT_EQ(fs::exists(socket), c.socket_left);
    for (const auto& text : c.stderr_has) EXPECT_NE(err.find(text), std::string::npos) << err;
  }
  if (old_tmp) ::setenv("TMPDIR", old_tmp->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace pondrel::core
