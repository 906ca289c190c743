#include "clipboard_engine/engine.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "clipboard_engine/file_batches.hpp"
#include "clipboard_engine/incoming_files.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/variant_index.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kLog("pondrel::clipboard");

struct Context {
  ClipboardShared& shared;
  ClipboardEngineState& state;
};

// Images, and the file messages whose parts of the engine are not here yet,
// are named, logged and dropped so a peer that sends them meets a defined
// answer.
void image_message_not_handled(Context&, const wire::Message& m) {
  kLog.info("[clip:image] {} not handled on this machine; dropped", wire::message_kind_name(m));
}
void file_message_not_handled(Context&, const wire::Message& m) {
  kLog.info("[clip:file] {} not handled on this machine; dropped", wire::message_kind_name(m));
}

using Handler = void (*)(Context&, const wire::Message&);

template <class T, void (*F)(ClipboardShared&, const T&)>
void text_handler(Context& c, const wire::Message& m) {
  F(c.shared, std::get<T>(m));
}

template <class T, void (*F)(ClipboardShared&, ClipboardEngineState&, const T&)>
void state_handler(Context& c, const wire::Message& m) {
  F(c.shared, c.state, std::get<T>(m));
}

struct Entry {
  std::size_t index;
  std::string_view name;
  Handler handler;
};

template <class T>
constexpr std::size_t index_of = variant_index_v<T, wire::Message>;

constexpr Entry kDispatch[] = {
    {index_of<wire::ClipText>, "text", text_handler<wire::ClipText, on_clip_text>},
    {index_of<wire::ClipTextOffer>, "text offer", text_handler<wire::ClipTextOffer, on_text_offer>},
    {index_of<wire::ClipTextRequest>, "text request", text_handler<wire::ClipTextRequest, on_text_request>},
    {index_of<wire::ClipTextStart>, "text stream", text_handler<wire::ClipTextStart, on_text_start>},
    {index_of<wire::ClipTextChunk>, "text stream", text_handler<wire::ClipTextChunk, on_text_chunk>},
    {index_of<wire::ClipTextEnd>, "text stream", text_handler<wire::ClipTextEnd, on_text_end>},
    {index_of<wire::ClipImageOffer>, "image offer", image_message_not_handled},
    {index_of<wire::ClipImageRequest>, "image request", image_message_not_handled},
    {index_of<wire::ClipImageStart>, "image stream", image_message_not_handled},
    {index_of<wire::ClipImageEncodedStart>, "image stream", image_message_not_handled},
    {index_of<wire::ClipImageChunk>, "image stream", image_message_not_handled},
    {index_of<wire::ClipImageEnd>, "image stream", image_message_not_handled},
    {index_of<wire::ClipFilesOffer>, "file offer", state_handler<wire::ClipFilesOffer, on_files_offer>},
    {index_of<wire::ClipFilesRequest>, "file request", file_message_not_handled},
    {index_of<wire::ClipFilesRequestRange>, "file request", file_message_not_handled},
    {index_of<wire::ClipFileStart>, "file stream", state_handler<wire::ClipFileStart, on_file_start>},
    {index_of<wire::ClipFileChunk>, "file stream", state_handler<wire::ClipFileChunk, on_file_chunk>},
    {index_of<wire::ClipFileEnd>, "file stream", state_handler<wire::ClipFileEnd, on_file_end>},
    {index_of<wire::ClipFilesEnd>, "file batch end", file_message_not_handled},
    {index_of<wire::ClipFileList>, "file list", file_message_not_handled},
    {index_of<wire::ClipFilesCancel>, "file cancel", file_message_not_handled},
    {index_of<wire::ClipFilesMoved>, "file move", file_message_not_handled},
};

const Entry* entry_for(const wire::Message& m) {
  for (const auto& e : kDispatch)
    if (e.index == m.index()) return &e;
  return nullptr;
}

}  // namespace

void handle_clipboard_message(ClipboardShared& shared, const wire::Message& message, ClipboardEngineState& state) {
  const Entry* e = entry_for(message);
  if (!e) return;
  expire_text_transfers(shared);
  Context c{shared, state};
  e->handler(c, message);
}

std::optional<std::string_view> clipboard_handler_name(const wire::Message& message) {
  const Entry* e = entry_for(message);
  if (!e) return std::nullopt;
  return e->name;
}

}  // namespace pondrel::clipboard_engine
