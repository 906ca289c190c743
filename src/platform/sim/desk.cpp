#include "platform/sim/desk.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "platform/sim/process_desk.hpp"

namespace pondrel::platform::sim {

bool desk_dir_named() {
  const char* dir = std::getenv("PONDREL_SIM_DIR");
  return dir != nullptr && dir[0] != '\0';
}

std::filesystem::path desk_dir() {
  if (desk_dir_named()) return std::getenv("PONDREL_SIM_DIR");
  return paths::temp_dir() / ("pondrel-sim-" + std::to_string(::getuid()));
}

ProcessDesk& process_desk() {
  static ProcessDesk* const desk = new ProcessDesk;  // never destroyed: see the header
  return *desk;
}

std::optional<nlohmann::json> read_desk_json(const std::string& name) {
  auto bytes = read_file(desk_dir() / name);
  if (!bytes) return std::nullopt;
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

Result<void> write_desk_json(const std::string& name, const nlohmann::json& value) {
  std::string text = value.dump(2) + "\n";
  return write_file_atomic(desk_dir() / name,
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           Durability::ReplaceOnly);
}

}  // namespace pondrel::platform::sim
