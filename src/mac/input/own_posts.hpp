#pragma once
// The mark this core sets on every event it posts, in the event's source
// user-data field, which a posted event keeps as it comes back through the
// tap. It tells the echo of a peer's input injected here from the user's
// own input whenever the echo comes: one the system hands over late (a busy
// machine, a stall) is still this core's, and an event without it (the
// keyboard's, the mouse's, another program's) is never taken for one.
#include <cstdint>

#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

// "Pondrel" in ASCII: no device sets user data, and another program that
// does picks its own.
inline constexpr std::int64_t kOwnPostMark = 0x506f6e6472656c;

inline void mark_own_post(platform::Event& e) { e.fields[platform::event_field::kEventSourceUserData] = kOwnPostMark; }
inline bool is_own_post(const platform::Event& e) {
  return e.integer_field(platform::event_field::kEventSourceUserData) == kOwnPostMark;
}

}  // namespace pondrel::mac::input
