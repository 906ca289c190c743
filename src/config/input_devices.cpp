#include "config/input_devices.hpp"

#include "common/record.hpp"
#include "config/state_file.hpp"

namespace pondrel::config {

std::optional<UnsharedInputDevices> decode_unshared_input_devices(std::span<const std::uint8_t> bytes) {
  auto set = record::decode<UnsharedInputDevices>(bytes);
  if (!set) return std::nullopt;
  return std::move(*set);
}

Result<std::optional<UnsharedInputDevices>> read_unshared_input_devices(
    const std::optional<std::filesystem::path>& path) {
  if (!path) return std::optional<UnsharedInputDevices>{};
  return read_decoded_state_file<UnsharedInputDevices>(*path, decode_unshared_input_devices);
}

UnsharedInputDevices load_unshared_input_devices(const std::optional<std::filesystem::path>& path) {
  auto set = read_unshared_input_devices(path);
  if (!set || !*set) return {};
  return std::move(**set);
}

bool set_input_device_unshared(UnsharedInputDevices& set, std::string_view device_id, bool shared) {
  if (shared) return set.erase(std::string(device_id)) > 0;
  return set.insert(std::string(device_id)).second;
}

Result<void> save_unshared_input_devices(const std::optional<std::filesystem::path>& path,
                                         const UnsharedInputDevices& set) {
  if (!path) return {};
  return write_state_file(*path, record::encode(set), [](std::span<const std::uint8_t> bytes) {
    return decode_unshared_input_devices(bytes).has_value();
  });
}

}  // namespace pondrel::config
