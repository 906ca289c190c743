#pragma once
// A fresh simulated desk in a temporary folder for the life of a test, with
// the repo's stand-in tools as the tool root.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pondrel::testing {

class SimDesk {
 public:
  explicit SimDesk(const std::string& tag) {
    dir_ = std::filesystem::temp_directory_path() /
           ("pondrel-test-desk-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("PONDREL_SIM_DIR", dir_.c_str(), 1);
    ::setenv("PONDREL_TOOL_ROOT", (std::string(PONDREL_SOURCE_DIR) + "/standin/tools").c_str(), 1);
  }
  ~SimDesk() {
    ::unsetenv("PONDREL_SIM_DIR");
    ::unsetenv("PONDREL_TOOL_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace pondrel::testing
