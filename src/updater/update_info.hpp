#pragma once
// What a finished update check hands to the UI thread: an offer built from
// the manifest, or why there is none. The GUI keeps the offer in GuiState
// until it is dismissed or replaced.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace pondrel::updater {

struct UpdateInfo {
  std::string version;  // trimmed
  std::string message;  // the notes for the UI language at check time
  std::string url;      // as the manifest gives it
  std::optional<std::uint32_t> height;  // none for a required update
  // The notes by language key, so a later language change chooses again.
  std::optional<std::map<std::string, std::string>> message_map;
  bool force = false;
  bool use_browser = false;
  bool operator==(const UpdateInfo&) const = default;
};

// An automatic check that came too soon after the last one.
struct Skipped {
  bool operator==(const Skipped&) const = default;
};
// No offer, or one the user already dismissed.
struct NotNewer {
  bool operator==(const NotNewer&) const = default;
};
struct Available {
  UpdateInfo info;
  bool operator==(const Available&) const = default;
};
struct CheckFailed {
  std::string text;
  bool operator==(const CheckFailed&) const = default;
};

using UpdateCheckOutcome = std::variant<Skipped, NotNewer, Available, CheckFailed>;

}  // namespace pondrel::updater
