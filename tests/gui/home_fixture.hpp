#pragma once
// A test with a HOME of its own (so the application-data folder, the ipc
// folder and the LaunchAgents folder are fresh), a fresh simulated desk and
// the stand-in tools. HOME gets its former value back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::gui::testing {

class HomeTest : public ::testing::Test {
 protected:
  HomeTest() {
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  ~HomeTest() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  std::filesystem::path app_data() const { return home_ / "Library" / "Application Support" / "Pondrel"; }

  pondrel::testing::TempDir home_dir_{"pondrel-gui-home"};
  const std::filesystem::path home_ = home_dir_.path();
  std::optional<std::string> old_home_;
  pondrel::testing::SimDesk desk_;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pondrel::gui::testing
