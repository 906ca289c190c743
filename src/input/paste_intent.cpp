#include "input/paste_intent.hpp"

#include <limits>

#include "common/log.hpp"

namespace pondrel::input {

namespace {

const log::Logger kClipLog("pondrel::clipboard::platform");

std::atomic<std::uint64_t> g_deadline{0};
std::atomic<bool> g_paste_modifier{false};

bool is_paste_modifier(Key key) {
  return key == Key(KeyName::ControlLeft) || key == Key(KeyName::ControlRight) || key == Key(KeyName::MetaLeft) ||
         key == Key(KeyName::MetaRight);
}

}  // namespace

std::uint64_t paste_intent_deadline() { return g_deadline.load(); }

void note_paste_intent(const Clock& clock) {
  auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_millis(), 0));
  std::uint64_t until = now > std::numeric_limits<std::uint64_t>::max() - kPasteIntentMillis
                            ? std::numeric_limits<std::uint64_t>::max()
                            : now + kPasteIntentMillis;
  g_deadline = until;
  kClipLog.info("[clip:file] macOS paste intent noted until_ms={}", until);
}

void track_paste_modifiers(bool is_release, Key key, const Clock& clock) {
  if (is_paste_modifier(key)) {
    g_paste_modifier = !is_release;
  } else if (!is_release && key == Key(KeyName::KeyV) && g_paste_modifier.load()) {
    note_paste_intent(clock);
  }
}

}  // namespace pondrel::input
