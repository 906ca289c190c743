#pragma once
// Reading and writing the state files. They hold the share password and this
// machine's identity, so they are private to the user, and they are replaced
// whole: a file cut short by a crash would otherwise still decode as an older
// layout (with a fresh device id), silently changing who this machine is.
//
// A state file that is there but can't be used (damaged, unreadable, a
// folder, a link to nothing) still holds what the user had: the share name
// and password, the device id, where the peers sit. It is never written
// over. It is moved aside to "<name>.unreadable-<unix ms>" beside itself
// where the folder allows, and otherwise stays where it is and every save
// of it is refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace pondrel::config {

// The whole file; nothing when nothing is there (not even a link); an error
// when something is there that can't be read as a file: a link to nothing,
// a folder or other non-file, or a file the system won't read.
Result<std::optional<std::vector<std::uint8_t>>> read_state_file(const std::filesystem::path& path);

// read_state_file, then decode; bytes that decode in no known layout are an
// InvalidData error.
template <class T, class Decode>
Result<std::optional<T>> read_decoded_state_file(const std::filesystem::path& path, Decode&& decode) {
  auto bytes = read_state_file(path);
  if (!bytes) return unexpected(bytes.error());
  if (!*bytes) return std::optional<T>{};
  std::optional<T> value = decode(std::span<const std::uint8_t>(**bytes));
  if (!value) return fail(ErrorKind::InvalidData, "its " + std::to_string((*bytes)->size()) +
                                                       " bytes decode in no known layout");
  return value;
}

// What start-up does with a state file it found unusable (why): moves it
// aside and logs one WARN line saying where, or, when it can't be moved,
// logs one WARN line saying it stays and is not saved over. Returns whether
// it was moved.
bool set_aside_unusable_state_file(const std::filesystem::path& path, const Error& why, std::int64_t now_ms);

// For a file the core only reads (the GUI writes it): one WARN line, and the
// file is left as it is.
void report_unusable_read_only_file(const std::filesystem::path& path, const Error& why);

// Whether bytes on disk are a usable file of the kind being written.
using StateFileCheck = std::function<bool(std::span<const std::uint8_t>)>;

// Creates the folder (mode 0700) where missing, then writes a temporary
// file (mode 0600) beside the target and renames it over the target. What
// is at the target must be usable by the check, or missing; an unusable
// file is moved aside first (with a WARN line), and when it can't be moved
// the save fails and the file stays untouched.
Result<void> write_state_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              const StateFileCheck& usable);

}  // namespace pondrel::config
