#pragma once
// The short forms of a message that every network log and trace line shows:
// a one-line summary of its identifying fields, and the clipboard key that
// drop lines print after the kind name. Neither ever shows a payload, a
// proof or a keystroke beyond what the input trace asks for.
#include <string>

#include "wire/message.hpp"

namespace pondrel::wire {

// "" for kinds without a summary.
std::string message_summary(const Message& m);
// "" for non-clipboard kinds, and for Routed.
std::string clipboard_detail(const Message& m);
// Kind and encoded size, for lines that must not show content at all.
std::string message_kind_and_size(const Message& m);

}  // namespace pondrel::wire
