#pragma once
// The handles that the clipboard worker, the poll thread and the sender
// threads share. Every table sits behind its own mutex and is locked only
// for one lookup, insert or removal; the poll thread alone holds two at once
// (the backend, then the local text offers).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clipboard/echo.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "mac/clipboard/backend.hpp"

namespace pondrel::clipboard_engine {

template <class Map>
struct Locked {
  std::mutex mutex;
  Map map;  // guarded by mutex
};

// A text transfer this machine asked for; retry counts the retries of its
// offer so far (0 for the first request).
struct TextRequest {
  std::uint64_t offer_id = 0;
  std::uint8_t retry = 0;
};

// A large text being received, from its start message to its end message.
struct IncomingText {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> chunks;  // arrival order
  std::uint64_t offer_id = 0;  // 0 when no request of ours names the transfer
  std::uint64_t size = 0;      // as announced
  std::uint64_t checksum = 0;  // as announced
  std::uint64_t received = 0;  // every chunk counted, saturating
  std::uint64_t stored = 0;    // bytes kept, never above size
  std::uint64_t next_progress_mark = 0;
  bool overrun_logged = false;
};

struct ClipboardShared {
  std::filesystem::path cache_dir;
  // Shared with the core, which opens it once at start-up.
  std::shared_ptr<mac::clipboard::BackendSlot> backend = std::make_shared<mac::clipboard::BackendSlot>();
  clipboard::RemoteEcho echo;

  // Empty until the core has made the outbound channel.
  std::mutex outbound_mutex;
  std::optional<OutboundSender> outbound;  // guarded by outbound_mutex

  // Ordered, so the oldest (smallest) offer id is the first to go.
  Locked<std::map<std::uint64_t, std::string>> local_text_offers;
  Locked<std::unordered_map<std::uint64_t, TextRequest>> text_requests;
  Locked<std::unordered_map<std::uint64_t, IncomingText>> text_streams;
};

// The receive state of images and files, which only the worker touches while
// it holds this record's lock. Text keeps its state in ClipboardShared.
struct ClipboardEngineState {};

// A clone of the outbound sender, or nothing before the channel exists.
std::optional<OutboundSender> clone_outbound(ClipboardShared& shared);
void set_outbound(ClipboardShared& shared, OutboundSender sender);

}  // namespace pondrel::clipboard_engine
