#include "clipboard_engine/engine.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "clipboard_engine/file_batches.hpp"
#include "clipboard_engine/file_move.hpp"
#include "clipboard_engine/file_send.hpp"
#include "clipboard_engine/gone_sources.hpp"
#include "clipboard_engine/image_receive.hpp"
#include "clipboard_engine/image_send.hpp"
#include "clipboard_engine/incoming_files.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/variant_index.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kEngineLog("pondrel::clipboard");

struct Context {
  ClipboardShared& shared;
  ClipboardEngineState& state;
  const PeerId& from;
};

using Handler = void (*)(Context&, wire::Message&);

void on_image_offer_message(Context& c, wire::Message& m) {
  on_image_offer(c.shared, std::get<wire::ClipImageOffer>(m), c.from);
}

void on_image_request_message(Context& c, wire::Message& m) {
  on_image_request(c.shared, std::get<wire::ClipImageRequest>(m), c.from);
}

void on_files_request(Context& c, wire::Message& m) {
  const auto& r = std::get<wire::ClipFilesRequest>(m);
  kEngineLog.info("[clip:lifecycle] request_received batch={} transfer={} source_path_id={} target_path_id={}", r.batch_id,
            r.transfer_id, debug_optional(r.file_id), r.target_id);
  serve_file_request(c.shared, FileRequest{r.batch_id, r.transfer_id, r.file_id, r.target_id, std::nullopt, c.from});
}

void on_files_range_request(Context& c, wire::Message& m) {
  const auto& r = std::get<wire::ClipFilesRequestRange>(m);
  kEngineLog.info(
      "[clip:lifecycle] range_request_received batch={} transfer={} source_path_id={} target_path_id={} offset={} "
      "length={}",
      r.batch_id, r.transfer_id, debug_optional(r.file_id), r.target_id, r.offset, r.length);
  serve_file_request(c.shared, FileRequest{r.batch_id, r.transfer_id, r.file_id, r.target_id,
                                           RequestedRange{r.offset, r.length}, c.from});
}

void on_files_moved_message(Context& c, wire::Message& m) {
  on_files_moved(c.shared, std::get<wire::ClipFilesMoved>(m).batch_id, c.from.device_id);
}

void on_files_cancel_message(Context& c, wire::Message& m) {
  on_files_cancel(c.shared, c.state, std::get<wire::ClipFilesCancel>(m), c.from);
}

void on_text_offer_message(Context& c, wire::Message& m) {
  on_text_offer(c.shared, std::get<wire::ClipTextOffer>(m), c.from);
}

void on_text_request_message(Context& c, wire::Message& m) {
  on_text_request(c.shared, std::get<wire::ClipTextRequest>(m), c.from);
}

void on_text_start_message(Context& c, wire::Message& m) {
  on_text_start(c.shared, std::get<wire::ClipTextStart>(m), c.from);
}

void on_file_start_message(Context& c, wire::Message& m) {
  on_file_start(c.shared, c.state, std::get<wire::ClipFileStart>(m), c.from);
}

template <class T, void (*F)(ClipboardShared&, const T&)>
void shared_handler(Context& c, wire::Message& m) {
  F(c.shared, std::get<T>(m));
}

template <class T, void (*F)(ClipboardShared&, ClipboardEngineState&, const T&)>
void state_handler(Context& c, wire::Message& m) {
  F(c.shared, c.state, std::get<T>(m));
}

// For a handler that keeps the message's bytes instead of copying them.
template <class T, void (*F)(ClipboardShared&, ClipboardEngineState&, T&&)>
void taking_handler(Context& c, wire::Message& m) {
  F(c.shared, c.state, std::move(std::get<T>(m)));
}

struct Entry {
  std::size_t index;
  std::string_view name;
  Handler handler;
};

template <class T>
constexpr std::size_t index_of = variant_index_v<T, wire::Message>;

constexpr Entry kDispatch[] = {
    {index_of<wire::ClipText>, "text", shared_handler<wire::ClipText, on_clip_text>},
    {index_of<wire::ClipTextOffer>, "text offer", on_text_offer_message},
    {index_of<wire::ClipTextRequest>, "text request", on_text_request_message},
    {index_of<wire::ClipTextStart>, "text stream", on_text_start_message},
    {index_of<wire::ClipTextChunk>, "text stream", shared_handler<wire::ClipTextChunk, on_text_chunk>},
    {index_of<wire::ClipTextEnd>, "text stream", shared_handler<wire::ClipTextEnd, on_text_end>},
    {index_of<wire::ClipImageOffer>, "image offer", on_image_offer_message},
    {index_of<wire::ClipImageRequest>, "image request", on_image_request_message},
    {index_of<wire::ClipImageStart>, "image stream", state_handler<wire::ClipImageStart, on_image_start>},
    {index_of<wire::ClipImageEncodedStart>, "image stream",
     state_handler<wire::ClipImageEncodedStart, on_image_encoded_start>},
    {index_of<wire::ClipImageChunk>, "image stream", state_handler<wire::ClipImageChunk, on_image_chunk>},
    {index_of<wire::ClipImageEnd>, "image stream", state_handler<wire::ClipImageEnd, on_image_end>},
    {index_of<wire::ClipFilesOffer>, "file offer", state_handler<wire::ClipFilesOffer, on_files_offer>},
    {index_of<wire::ClipFilesRequest>, "file request", on_files_request},
    {index_of<wire::ClipFilesRequestRange>, "file request", on_files_range_request},
    {index_of<wire::ClipFileStart>, "file stream", on_file_start_message},
    {index_of<wire::ClipFileChunk>, "file stream", taking_handler<wire::ClipFileChunk, on_file_chunk>},
    {index_of<wire::ClipFileEnd>, "file stream", state_handler<wire::ClipFileEnd, on_file_end>},
    {index_of<wire::ClipFilesEnd>, "file batch end", state_handler<wire::ClipFilesEnd, on_files_end>},
    {index_of<wire::ClipFileList>, "file list", state_handler<wire::ClipFileList, on_file_list>},
    {index_of<wire::ClipFilesCancel>, "file cancel", on_files_cancel_message},
    {index_of<wire::ClipFilesMoved>, "file move", on_files_moved_message},
};

const Entry* entry_for(const wire::Message& m) {
  for (const auto& e : kDispatch)
    if (e.index == m.index()) return &e;
  return nullptr;
}

}  // namespace

void handle_clipboard_message(ClipboardShared& shared, const wire::Message& message, ClipboardEngineState& state,
                              const PeerId& from) {
  if (!entry_for(message)) return;
  handle_clipboard_message(shared, wire::Message(message), state, from);
}

void handle_clipboard_message(ClipboardShared& shared, wire::Message&& message, ClipboardEngineState& state,
                              const PeerId& from) {
  const Entry* e = entry_for(message);
  if (!e) return;
  expire_text_transfers(shared);
  expire_image_transfers(shared, state);
  fail_undelivered_requests(shared, state);
  Context c{shared, state, from};
  e->handler(c, message);
}

void handle_peer_gone(ClipboardShared& shared, ClipboardEngineState& state, const PeerId& peer,
                      const std::vector<std::pair<std::uint64_t, PeerId>>& asked, PeerLoss loss) {
  const std::size_t sends = end_peer_file_sends(shared, peer);
  const std::size_t receives = end_transfers_of_gone_peer(shared, state, peer, asked, loss);
  if (sends != 0 || receives != 0)
    kEngineLog.info("[clip:lifecycle] peer_gone peer={} sends_ended={} receives_dropped={}", peer_text(peer), sends,
                    receives);
}

std::optional<std::string_view> clipboard_handler_name(const wire::Message& message) {
  const Entry* e = entry_for(message);
  if (!e) return std::nullopt;
  return e->name;
}

}  // namespace pondrel::clipboard_engine
