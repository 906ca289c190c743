#pragma once
// Remote file batches on the receiving side: an offered tree is checked,
// then registered with one stream per file for the readers that will ask
// for its bytes; the batch's record follows which files arrived under the
// transfer that is receiving it whole, and grants it a few retries. Runs on
// the clipboard worker with the engine state locked.
//
// A registered batch goes on the pasteboard through the installer the core
// set in ClipboardShared. At most kMaxRegisteredBatches are kept: a peer
// repeating offers cannot grow the tables, and a batch being read is never
// the one dropped. Being read means a reader holds one of its streams or a
// transfer of one of its files goes on; transfers that failed, ended or
// fell silent (incoming_files.hpp) do not keep a batch.
//
// A peer's file list only ever names files this machine received into its
// own clipboard cache folder; any other path it names is ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::uint8_t kBatchRetryLimit = 3;
inline constexpr std::size_t kMaxRegisteredBatches = 16;

void on_files_offer(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesOffer& m);
// Completes the batch, or asks for it again while retries are left.
void on_files_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesEnd& m);
// Stops this machine's sends of the transfer to `from` and resets its
// receive state.
void on_files_cancel(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesCancel& m,
                     const PeerId& from = {});
void on_file_list(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFileList& m);

// The offer names exactly the registered batch's files, each still with
// its stream.
bool offer_matches_batch(const ClipboardEngineState& state, std::uint64_t batch_id,
                         const std::vector<wire::ClipFileEntry>& entries);

// Drops the receive state of a batch: for every transfer (nullopt) or one.
void reset_incoming_batch(ClipboardShared& shared, ClipboardEngineState& state, std::uint64_t batch_id,
                          std::optional<std::uint64_t> transfer);

// Removes the batch and its files' entries from every table of the state.
void forget_batch(ClipboardEngineState& state, std::uint64_t batch_id);

// True when transfer_id is the batch's active transfer and a retry is left;
// the retry is then counted and the batch's end forgotten.
bool claim_batch_retry(ClipboardEngineState& state, std::uint64_t batch_id, std::uint64_t transfer_id);

// Asks the peer again for a batch or one of its files.
void send_files_request(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id,
                        std::optional<std::uint64_t> file_id);

// A start for a batch file received without a stream makes its transfer
// the batch's active one; transfers of its files under older ones go.
void switch_active_transfer(ClipboardShared& shared, ClipboardEngineState& state, IncomingBatch& batch,
                            std::uint64_t batch_id, std::uint64_t transfer_id);

// True when every file of the batch has a stream.
bool batch_fully_streamed(const ClipboardEngineState& state, const IncomingBatch& batch);

// Received files put on the pasteboard as a file list, through the
// system's script runner (the record's run_tool); only the files that exist
// are kept, and with none nothing changes.
void apply_remote_file_list(ClipboardShared& shared, const std::vector<std::filesystem::path>& paths);

}  // namespace pondrel::clipboard_engine
