#pragma once
// Text from elsewhere (a peer's device id, machine name or share name, a
// layout label, an event line built from them) made safe to show on a
// terminal or in a log line. A peer could otherwise send an ESC sequence
// that the terminal showing the log or `pondrel-sim gui status` obeys, or a
// line break that forges a log line of its own, or a bidirectional override
// that shows a line's end at its start. Control characters (C0, DEL, C1
// encoded as UTF-8, the bidirectional controls, the line and paragraph
// separators) and bytes that are not UTF-8 become escapes ("\n", "\r",
// "\t", else "\xNN" per byte); printable UTF-8, backslashes included, stays
// as it is. Text without such characters comes back unchanged.
#include <string>
#include <string_view>

namespace pondrel {

std::string printable(std::string_view text);

// The same, but line breaks stay: the log writes a message's own line breaks
// as indented continuation lines.
std::string printable_keeping_newlines(std::string_view text);

}  // namespace pondrel
