#include "config/app_config.hpp"

#include "common/record.hpp"
#include "common/text.hpp"
#include "config/device_id.hpp"
#include "config/state_file.hpp"

namespace pondrel::config {

namespace {

// The layouts that carry a device id, newest first: a newer file never fits
// an older layout's prefix by mistake, while an older file runs out of bytes
// in the newer layouts.
std::optional<AppConfig> decode_layout_with_device_id(std::span<const std::uint8_t> bytes) {
  if (auto c = record::decode<AppConfig>(bytes)) return *c;
  if (auto c = record::decode<LegacyAppConfigWithAutostart>(bytes)) {
    return AppConfig{c->language, c->share_name, c->password, c->device_name,
                     c->device_id, c->gui_autostart, false};
  }
  if (auto c = record::decode<LegacyAppConfigWithDeviceId>(bytes)) {
    return AppConfig{c->language, c->share_name, c->password, c->device_name,
                     c->device_id, true, false};
  }
  return std::nullopt;
}

// The id a usable file at path holds, unless it is blank (or the file's
// layout predates ids).
std::optional<std::string> stored_device_id(const std::filesystem::path& path) {
  auto bytes = read_state_file(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto stored = decode_layout_with_device_id(**bytes);
  if (!stored || is_blank(stored->device_id)) return std::nullopt;
  return std::move(stored->device_id);
}

}  // namespace

std::optional<AppConfig> decode_app_config(std::span<const std::uint8_t> bytes,
                                           RandomSource& random) {
  if (auto c = decode_layout_with_device_id(bytes)) return c;
  if (auto c = record::decode<LegacyAppConfig>(bytes)) {
    return AppConfig{c->language, c->share_name, c->password, c->device_name,
                     new_device_id(random), true, false};
  }
  return std::nullopt;
}

Result<std::optional<AppConfig>> read_app_config(const std::filesystem::path& path, RandomSource& random) {
  return read_decoded_state_file<AppConfig>(
      path, [&](std::span<const std::uint8_t> bytes) { return decode_app_config(bytes, random); });
}

std::optional<AppConfig> load_app_config(const std::filesystem::path& path, RandomSource& random) {
  auto config = read_app_config(path, random);
  return config ? std::move(*config) : std::nullopt;
}

AppConfig default_app_config(UiLanguage language, RandomSource& random) {
  AppConfig c;
  c.language = language;
  c.device_id = new_device_id(random);
  c.gui_autostart = true;
  c.sharing_enabled = false;
  return c;
}

void repair_app_config(AppConfig& config, RandomSource& random) {
  if (is_blank(config.device_id)) config.device_id = new_device_id(random);
  std::string_view trimmed = trim_white_space(config.share_name);
  if (trimmed.size() != config.share_name.size()) config.share_name = std::string(trimmed);
}

Result<std::string> save_app_config(const std::filesystem::path& path, const AppConfig& config) {
  AppConfig written = config;
  if (auto stored = stored_device_id(path)) written.device_id = std::move(*stored);
  auto saved = write_state_file(path, record::encode(written), [](std::span<const std::uint8_t> bytes) {
    // Only whether it decodes counts; the oldest layout's new id is thrown away.
    SeededRandom unused(0);
    return decode_app_config(bytes, unused).has_value();
  });
  if (!saved) return unexpected(saved.error());
  return std::move(written.device_id);
}

}  // namespace pondrel::config
