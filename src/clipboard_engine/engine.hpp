#pragma once
// The receiving half of clipboard sync: every clipboard message from a peer
// passes here, one at a time, on the clipboard worker with the engine state
// locked. Failures are logged and absorbed. Before each clipboard message,
// text transfers that never started or stalled, and images received without
// a paste that fell silent, are forgotten.
//
// `from` is the sending peer's device id, as its link named it: file sends
// note which peer got which files, and only a peer that got every file of a
// cut batch can have its sources deleted. Without it (a message whose
// sender is not known) requests are still served, but no move deletes.
#include <optional>
#include <string>
#include <string_view>

#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

void handle_clipboard_message(ClipboardShared& shared, const wire::Message& message, ClipboardEngineState& state,
                              const std::optional<std::string>& from = std::nullopt);
// The same for a message the caller gives up: file chunks keep their bytes
// rather than a copy of them.
void handle_clipboard_message(ClipboardShared& shared, wire::Message&& message, ClipboardEngineState& state,
                              const std::optional<std::string>& from = std::nullopt);

// Where a message goes: the name of its handler, or nothing for a message
// the engine ignores.
std::optional<std::string_view> clipboard_handler_name(const wire::Message& message);

}  // namespace pondrel::clipboard_engine
