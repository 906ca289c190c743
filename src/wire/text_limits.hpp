#pragma once
// How long a text a peer sends may be where this machine keeps it: in the
// layout and its saved file, in the status file the GUI reads and in the
// log. A peer writes these texts at will, and every one of them is kept per
// machine and per device, so without a bound a few peers fill the status
// file with megabytes that the core rewrites several times a second.
//
// Names and labels are cut on a character boundary. Ids are never cut (a
// cut id would name another machine or device): a record carrying a longer
// one is not taken, and a peer announcing a longer device id of its own is
// not linked. The bounds are far above what this system makes: device ids
// are 36-character UUIDs, input device ids 16 hexadecimal digits, names what
// a person types or a keyboard reports.
#include <cstddef>
#include <string>

#include "common/utf8.hpp"
#include "wire/layout_screen.hpp"
#include "wire/records.hpp"

namespace pondrel::wire {

// Machine names, screen labels, input device names.
inline constexpr std::size_t kMaxNameBytes = 128;
// A machine's device id: the peer's own, an envelope's origin or target, a
// layout screen's.
inline constexpr std::size_t kMaxDeviceIdBytes = 256;
// An input device's id.
inline constexpr std::size_t kMaxInputDeviceIdBytes = 32;

// Cuts text to at most max_bytes without splitting a character (a byte that
// is not UTF-8 counts as a character of its own); whether it was cut.
// Inline: the layout code, which links no more than the common helpers,
// cuts its labels with it too.
inline bool cut_text(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return false;
  text.resize(utf8_head(text, max_bytes).size());
  return true;
}

// A screen of a received layout within the bounds: its label cut. false
// when a device id it carries is too long: the screen is not to be taken.
bool bound_layout_screen(LayoutScreen& screen);

// An input device of a received list within the bounds: its name cut.
// false when its id is too long: the device is not to be taken.
bool bound_input_device(InputDeviceInfo& device);

}  // namespace pondrel::wire
