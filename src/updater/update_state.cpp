#include "updater/update_state.hpp"

#include "common/atomic_file.hpp"
#include "common/paths.hpp"

namespace pondrel::updater {

std::filesystem::path update_state_path() { return paths::config_file_path("update_state.bin"); }

UpdateState decode_update_state(std::span<const std::uint8_t> bytes) {
  auto state = record::decode<UpdateState>(bytes);
  if (!state) return {};
  return std::move(*state);
}

UpdateState load_update_state(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return {};
  return decode_update_state(*bytes);
}

Result<void> save_update_state(const std::filesystem::path& path, const UpdateState& state) {
  if (auto r = create_private_dirs(path.parent_path()); !r) return r;
  return write_file_atomic(path, record::encode(state));
}

void remember_dismissed_version(const std::filesystem::path& path, const std::string& version) {
  UpdateState state = load_update_state(path);
  state.dismissed_version = version;
  // The dismissal still holds for this run when the save fails.
  (void)save_update_state(path, state);
}

}  // namespace pondrel::updater
