#pragma once
// The engine's receiving end of one file: ClipFileStart opens the transfer
// into the reader's stream or, for a batch file no reader streams, into a
// partial file in the cache folder; ClipFileChunk checks each chunk's
// sequence number and the size the start announced before a byte is passed
// on; ClipFileEnd checks size and checksum, then finishes the stream or
// renames the partial file into place, and asks again for a batch file
// that failed. Runs on the clipboard worker with the engine state locked.
//
// What peers cannot do: a start for a file that no registered batch holds
// and no reader asked for is dropped, so unrequested data never reaches the
// disk; nothing is buffered or written beyond the announced size; two files
// never share a path in the cache folder; what a peer's chunks queue in
// streams that nobody reads stays within its unread allowance
// (unread_bytes.hpp), and its transfers go when its link does. A reader
// that falls a stream's queue behind never holds the worker (and with it
// every other reader and peer): its transfer is paused, the rest of it let
// go of and the peer asked to stop sending it, and the reader asks for the
// rest from where it got to once it has read what is queued.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "clipboard/manifest_names.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

// Transfers open at once, for one peer and in all. A peer's sender runs at
// most as many sends to us at once as its pool lets it; a start beyond the
// bounds first makes room by dropping transfers that have fallen silent or
// failed, and is refused with a warning when there is still none, so a peer
// can't hold a partial file (an open file) or a stream per transfer id it
// makes up.
inline constexpr std::size_t kMaxIncomingFilesPerPeer = 64;
inline constexpr std::size_t kMaxIncomingFiles = 256;

void on_file_start(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFileStart& m,
                   const PeerId& from = {});
// Takes the chunk's bytes: a stream keeps them as they are.
void on_file_chunk(ClipboardShared& shared, ClipboardEngineState& state, wire::ClipFileChunk&& m);
void on_file_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFileEnd& m);

// Gives up a transfer: its partial file is deleted, its stream canceled.
void discard_incoming_file(IncomingFile& file);

// The transfer still goes on: not failed, its stream not done, and not
// silent for kIncomingFileIdle.
bool incoming_file_alive(const IncomingFile& file, Clock::Instant now);

// Drops every transfer whose start came from a peer for which `lost` gives
// a reason; how many. A partial file is deleted; a stream that is not done
// fails for that reason, a paused one too (its reader would ask that peer
// for the rest), and drops what it still queued.
std::size_t drop_incoming_files_of(ClipboardShared& shared, ClipboardEngineState& state,
                                   const std::function<std::optional<StreamFailure>(const PeerId&)>& lost);

// Drops (and discards) every transfer of one of these files for which
// `which` holds, and whatever exact-receiver registration its key still has.
void drop_incoming_files(ClipboardShared& shared, ClipboardEngineState& state,
                         const std::unordered_set<std::uint64_t>& file_ids,
                         const std::function<bool(const FileKey&, const IncomingFile&)>& which);

// The first free name for `name` (already sanitised) in `folder`: the name
// itself, else "stem (n).ext" for n = 1 to 9,999, else a fresh id, "-" and
// the name. A name is taken when something exists there or `taken` says so.
std::filesystem::path free_cache_path(const std::filesystem::path& folder, const std::string& name,
                                      const std::function<bool(const std::filesystem::path&)>& taken,
                                      const clipboard::IdSource& fresh_id);

}  // namespace pondrel::clipboard_engine
