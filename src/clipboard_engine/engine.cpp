#include "clipboard_engine/engine.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/variant_index.hpp"

namespace pondrel::clipboard {

namespace {

const log::Logger kLog("pondrel::clipboard");

struct Context {
  ClipboardShared& shared;
  ClipboardEngineState& state;
};

// Images and files are received by their own parts of the engine, which are
// not here yet: their messages are named, logged and dropped so a peer that
// sends them meets a defined answer.
void image_message_not_handled(Context&, const net::Message& m) {
  kLog.info("[clip:image] {} not handled on this machine; dropped", net::message_kind_name(m));
}
void file_message_not_handled(Context&, const net::Message& m) {
  kLog.info("[clip:file] {} not handled on this machine; dropped", net::message_kind_name(m));
}

using Handler = void (*)(Context&, const net::Message&);

template <class T, void (*F)(ClipboardShared&, const T&)>
void text_handler(Context& c, const net::Message& m) {
  F(c.shared, std::get<T>(m));
}

struct Entry {
  std::size_t index;
  std::string_view name;
  Handler handler;
};

template <class T>
constexpr std::size_t index_of = variant_index_v<T, net::Message>;

constexpr Entry kDispatch[] = {
    {index_of<net::ClipText>, "text", text_handler<net::ClipText, on_clip_text>},
    {index_of<net::ClipTextOffer>, "text offer", text_handler<net::ClipTextOffer, on_text_offer>},
    {index_of<net::ClipTextRequest>, "text request", text_handler<net::ClipTextRequest, on_text_request>},
    {index_of<net::ClipTextStart>, "text stream", text_handler<net::ClipTextStart, on_text_start>},
    {index_of<net::ClipTextChunk>, "text stream", text_handler<net::ClipTextChunk, on_text_chunk>},
    {index_of<net::ClipTextEnd>, "text stream", text_handler<net::ClipTextEnd, on_text_end>},
    {index_of<net::ClipImageOffer>, "image offer", image_message_not_handled},
    {index_of<net::ClipImageRequest>, "image request", image_message_not_handled},
    {index_of<net::ClipImageStart>, "image stream", image_message_not_handled},
    {index_of<net::ClipImageEncodedStart>, "image stream", image_message_not_handled},
    {index_of<net::ClipImageChunk>, "image stream", image_message_not_handled},
    {index_of<net::ClipImageEnd>, "image stream", image_message_not_handled},
    {index_of<net::ClipFilesOffer>, "file offer", file_message_not_handled},
    {index_of<net::ClipFilesRequest>, "file request", file_message_not_handled},
    {index_of<net::ClipFilesRequestRange>, "file request", file_message_not_handled},
    {index_of<net::ClipFileStart>, "file stream", file_message_not_handled},
    {index_of<net::ClipFileChunk>, "file stream", file_message_not_handled},
    {index_of<net::ClipFileEnd>, "file stream", file_message_not_handled},
    {index_of<net::ClipFilesEnd>, "file batch end", file_message_not_handled},
    {index_of<net::ClipFileList>, "file list", file_message_not_handled},
    {index_of<net::ClipFilesCancel>, "file cancel", file_message_not_handled},
    {index_of<net::ClipFilesMoved>, "file move", file_message_not_handled},
};

const Entry* entry_for(const net::Message& m) {
  for (const auto& e : kDispatch)
    if (e.index == m.index()) return &e;
  return nullptr;
}

}  // namespace

void handle_clipboard_message(ClipboardShared& shared, const net::Message& message, ClipboardEngineState& state) {
  const Entry* e = entry_for(message);
  if (!e) return;
  Context c{shared, state};
  e->handler(c, message);
}

std::optional<std::string_view> clipboard_handler_name(const net::Message& message) {
  const Entry* e = entry_for(message);
  if (!e) return std::nullopt;
  return e->name;
}

}  // namespace pondrel::clipboard
