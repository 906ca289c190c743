#include "input/paste_intent.hpp"

#include <limits>

#include "common/clock.hpp"
#include "common/log.hpp"

namespace pondrel::input {

namespace {

const log::Logger kClipLog("pondrel::clipboard::platform");

bool is_paste_modifier(Key key) {
  return key == Key(KeyName::ControlLeft) || key == Key(KeyName::ControlRight) || key == Key(KeyName::MetaLeft) ||
         key == Key(KeyName::MetaRight);
}

}  // namespace

void PasteIntent::note(const Clock& clock) {
  const std::uint64_t now = unix_time_ms(clock);
  std::uint64_t until = now > std::numeric_limits<std::uint64_t>::max() - kPasteIntentMillis
                            ? std::numeric_limits<std::uint64_t>::max()
                            : now + kPasteIntentMillis;
  deadline_ = until;
  kClipLog.info("[clip:file] macOS paste intent noted until_ms={}", until);
}

void PasteIntent::track_modifiers(bool is_release, Key key, const Clock& clock) {
  if (is_paste_modifier(key)) {
    modifier_held_ = !is_release;
  } else if (!is_release && key == Key(KeyName::KeyV) && modifier_held_.load()) {
    note(clock);
  }
}

}  // namespace pondrel::input
