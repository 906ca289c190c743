#pragma once
// The end of a cut: a peer reports that it pasted a cut batch as a move, and
// this machine deletes the sources. The user's files go only when the peer
// that reports the move was sent every file of the batch whole; a report
// from any other peer, or one whose link named no device, keeps them with a
// warning. While sends of the batch still run, the report waits and is
// settled when the last of them ends (they may be what completes the batch
// for the reporting peer). Only files that are still exactly
// what was copied are deleted, folders never.
#include <cstdint>
#include <optional>
#include <string>

#include "clipboard_engine/file_send.hpp"
#include "clipboard_engine/shared.hpp"

namespace pondrel::clipboard_engine {

// On the clipboard worker, for ClipFilesMoved from `peer`.
void on_files_moved(ClipboardShared& shared, std::uint64_t batch_id, const std::optional<std::string>& peer);

// After a send of the batch has left the running sends: once none is left,
// acts on a move report that waited for them.
void settle_deferred_move(LocalFileOffers& offers, ActiveFileSends& active, std::uint64_t batch_id);

// Takes the batch out of the table and deletes its unchanged sources; at
// most once per batch, whichever thread comes first.
void delete_moved_sources(LocalFileOffers& offers, std::uint64_t batch_id);

}  // namespace pondrel::clipboard_engine
