#include "config/input_devices.hpp"

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "config/state_file.hpp"

namespace pondrel::config {

UnsharedInputDevices decode_unshared_input_devices(std::span<const std::uint8_t> bytes) {
  auto set = record::decode<UnsharedInputDevices>(bytes);
  if (!set) return {};
  return std::move(*set);
}

UnsharedInputDevices load_unshared_input_devices(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  auto bytes = read_file(*path);
  if (!bytes) return {};
  return decode_unshared_input_devices(*bytes);
}

bool set_input_device_unshared(UnsharedInputDevices& set, std::string_view device_id, bool shared) {
  if (shared) return set.erase(std::string(device_id)) > 0;
  return set.insert(std::string(device_id)).second;
}

Result<void> save_unshared_input_devices(const std::optional<std::filesystem::path>& path,
                                         const UnsharedInputDevices& set) {
  if (!path) return {};
  return write_state_file(*path, record::encode(set));
}

}  // namespace pondrel::config
