#pragma once
// update_state.bin: when the last check read a manifest, and which offered
// version the user dismissed. A missing or damaged file counts as no check
// so far; it is replaced whole on every save (a reader never sees half of
// it) and never deleted.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/error.hpp"
#include "common/record.hpp"

namespace pondrel::updater {

struct UpdateState {
  record::u128 last_check_ms = 0;  // Unix milliseconds
  std::optional<std::string> dismissed_version;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.last_check_ms), v(self.dismissed_version);
  }
  bool operator==(const UpdateState&) const = default;
};

// The file in the application-data folder.
std::filesystem::path update_state_path();

UpdateState load_update_state(const std::filesystem::path& path);
// The file's bytes as the loader reads them: anything that is not a whole
// state record is no check so far.
UpdateState decode_update_state(std::span<const std::uint8_t> bytes);
// Creates the folder where missing; callers may ignore a failure.
Result<void> save_update_state(const std::filesystem::path& path, const UpdateState& state);
// Load, set the dismissed version, save; a failed save is ignored.
void remember_dismissed_version(const std::filesystem::path& path, const std::string& version);

}  // namespace pondrel::updater
