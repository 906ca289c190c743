#pragma once
// A fresh simulated desk for one test: PONDREL_SIM_DIR points at a new
// folder for the test's life.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pondrel::testing {

class SimDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pondrel-desk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    desk_ = pattern;
    ::setenv("PONDREL_SIM_DIR", desk_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PONDREL_SIM_DIR");
    std::error_code ec;
    std::filesystem::remove_all(desk_, ec);
  }
  std::filesystem::path desk_;
};

}  // namespace pondrel::testing
