#pragma once
// A test with a HOME of its own (so the application-data folder, the ipc
// folder and the LaunchAgents folder are fresh), a fresh simulated desk and
// the stand-in tools.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/sim_desk.hpp"

namespace pondrel::gui::testing {

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pondrel-gui-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", old_home_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path app_data() const { return home_ / "Library" / "Application Support" / "Pondrel"; }
  std::filesystem::path home_;
  std::string old_home_;
  pondrel::testing::SimDesk desk_{"gui"};
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pondrel::gui::testing
