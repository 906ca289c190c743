#pragma once
// How the message table describes a field beyond its name and type. Every
// message lists its fields once, in wire order, as
//   v("name", self.field [, options]);
// and the encoder, the decoder and the log text all walk that one list.
#include <string_view>

namespace pondrel::wire {

// What the log text shows of a field's value.
enum class Shown {
  Value,     // the value itself
  Redacted,  // a secret: never printed
  Size,      // clipboard payload or an encoded message: only its length
};

struct FieldOptions {
  Shown shown = Shown::Value;
  // A String that may be missing at the very end of the message and reads
  // back as absent when it is empty or unreadable (InputFocus's last field).
  bool trailing = false;
};

inline constexpr FieldOptions kSecret{Shown::Redacted, false};
inline constexpr FieldOptions kPayload{Shown::Size, false};
inline constexpr FieldOptions kTrailing{Shown::Value, true};

}  // namespace pondrel::wire
