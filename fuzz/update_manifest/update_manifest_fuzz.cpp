// libFuzzer target: what the update check reads from the network and from
// its own state file. The input is read as the update server's manifest,
// its version text compared both ways with the running version, its notes
// picked for every UI language, and as the state file's bytes. Bad input is
// refused as a value; a version is never newer than itself, and of two
// different versions at most one is newer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "updater/manifest.hpp"
#include "updater/update_state.hpp"
#include "updater/update_texts.hpp"
#include "updater/version.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::updater;


void check_version(std::string_view offered) {
  (void)parse_version_numbers(offered);
  if (is_newer_version(offered, offered)) std::abort();
  if (is_newer_version(offered, kRunningVersion) && is_newer_version(kRunningVersion, offered)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto manifest = parse_update_manifest(text)) {
    if (manifest->ver) check_version(*manifest->ver);
    if (manifest->text)
      if (const auto* texts = std::get_if<std::map<std::string, std::string>>(&*manifest->text))
        for (std::uint32_t l = 0; l < config::record_variant_count(UiLanguage{}); ++l)
          (void)localized_text_for(*texts, static_cast<UiLanguage>(l));
  }
  check_version(text);
  const auto state = decode_update_state(std::span<const std::uint8_t>(data, size));
  if (state.dismissed_version) check_version(*state.dismissed_version);
  return 0;
}
