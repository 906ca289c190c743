#pragma once
// A fresh simulated desk for the life of a test (or a benchmark): an empty
// desk folder named by PONDREL_SIM_DIR, and the repo's stand-in tools as the
// tool root, as a Mac's own tools would answer. Both variables get their
// former values back when the desk goes.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::testing {

inline std::filesystem::path standin_tool_root() { return std::filesystem::path(PONDREL_SOURCE_DIR) / "standin" / "tools"; }

class SimDesk {
 public:
  explicit SimDesk(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : dir_("pondrel-desk", parent), sim_dir_("PONDREL_SIM_DIR", dir_.string()),
        tool_root_("PONDREL_TOOL_ROOT", standin_tool_root().string()) {}

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir() / name; }
  // A desk file, its folders made as needed.
  void write(const std::filesystem::path& name, const std::string& text) const {
    std::filesystem::create_directories((dir() / name).parent_path());
    std::ofstream(dir() / name, std::ios::binary) << text;
  }
  std::string read(const std::filesystem::path& name) const {
    std::ifstream in(dir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:

  TempDir dir_;
  ScopedEnv sim_dir_, tool_root_;
};

}  // namespace pondrel::testing
