#pragma once
// update.json, the update server's manifest: read as an object (keys in any
// order, unknown keys ignored) or as an array holding ver, text, url,
// height, force, use_browser in that order (the last two may be left out).
// A key given twice anywhere in the document is an error, as is a value of
// the wrong type; null stands for a missing ver, text, url or height but is
// an error for force and use_browser.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.hpp"

namespace pondrel::updater {

// One text for every language, or a text per language key.
using LocalizedText = std::variant<std::string, std::map<std::string, std::string>>;

struct UpdateManifest {
  std::optional<std::string> ver;
  std::optional<LocalizedText> text;
  std::optional<std::string> url;
  std::optional<std::uint32_t> height;
  bool force = false;
  bool use_browser = false;
  bool operator==(const UpdateManifest&) const = default;
};

// The error's text is the JSON reader's, or names the key at fault.
Result<UpdateManifest> parse_update_manifest(std::string_view body);

}  // namespace pondrel::updater
