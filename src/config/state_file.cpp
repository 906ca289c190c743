#include "config/state_file.hpp"

#include "common/atomic_file.hpp"

namespace pondrel::config {

Result<void> write_state_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes) {
  // write_file_atomic makes missing folders with mode 0700 itself.
  return write_file_atomic(path, bytes);
}

}  // namespace pondrel::config
