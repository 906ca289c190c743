#pragma once
// The user's settings, app_config.bin, shared with the GUI program, and the
// three older layouts of that file that are still read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/error.hpp"
#include "common/random.hpp"

namespace pondrel::config {

enum class UiLanguage : std::uint32_t {
  English,
  SimplifiedChinese,
  Japanese,
  TraditionalChinese,
  French,
  German,
};
constexpr std::uint32_t record_variant_count(UiLanguage) { return 6; }

struct AppConfig {
  UiLanguage language = UiLanguage::English;
  std::string share_name;
  std::string password;
  std::string device_name;  // the GUI's; carried unchanged
  std::string device_id;
  bool gui_autostart = true;
  bool sharing_enabled = false;  // the GUI's remembered choice; carried unchanged

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.language), v(self.share_name), v(self.password), v(self.device_name);
    v(self.device_id), v(self.gui_autostart), v(self.sharing_enabled);
  }
  bool operator==(const AppConfig&) const = default;
};

struct LegacyAppConfigWithAutostart {
  UiLanguage language = UiLanguage::English;
  std::string share_name;
  std::string password;
  std::string device_name;
  std::string device_id;
  bool gui_autostart = true;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.language), v(self.share_name), v(self.password), v(self.device_name);
    v(self.device_id), v(self.gui_autostart);
  }
};

struct LegacyAppConfigWithDeviceId {
  UiLanguage language = UiLanguage::English;
  std::string share_name;
  std::string password;
  std::string device_name;
  std::string device_id;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.language), v(self.share_name), v(self.password), v(self.device_name), v(self.device_id);
  }
};

struct LegacyAppConfig {
  UiLanguage language = UiLanguage::English;
  std::string share_name;
  std::string password;
  std::string device_name;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.language), v(self.share_name), v(self.password), v(self.device_name);
  }
};

// The newest layout that decodes, converted; nothing when none does. The
// oldest layout has no device id, so it gets a new one from random.
std::optional<AppConfig> decode_app_config(std::span<const std::uint8_t> bytes,
                                           RandomSource& random = os_random());

// Reads app_config.bin: nothing when there is no file; an error when one is
// there but can't be read or decodes in no layout (see state_file.hpp).
Result<std::optional<AppConfig>> read_app_config(const std::filesystem::path& path,
                                                 RandomSource& random = os_random());

// read_app_config with every failure taken as nothing.
std::optional<AppConfig> load_app_config(const std::filesystem::path& path,
                                         RandomSource& random = os_random());

// The settings of a machine that has none yet (not written to disk).
AppConfig default_app_config(UiLanguage language, RandomSource& random = os_random());

// In-memory repairs after loading: a blank device id gets a new one, and a
// share name loses white space at its ends. Neither is written back here.
void repair_app_config(AppConfig& config, RandomSource& random = os_random());

// Replaces the file whole; refuses to write over a file there that it can't
// use and can't move aside (see state_file.hpp). The GUI and the core both
// write this file, each from a record it read at its own start, so a record
// may carry an id made before the other program stored one: the device id is
// the installation's lasting identity, and one already stored (not blank) is
// kept whatever the record says. Gives the device id the file holds now.
Result<std::string> save_app_config(const std::filesystem::path& path, const AppConfig& config);

}  // namespace pondrel::config
