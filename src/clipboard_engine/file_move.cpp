#include "clipboard_engine/file_move.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "clipboard_engine/source_file.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFileMoveLog("pondrel::clipboard");

std::size_t file_count(const LocalFileOffer& offer) { return offer.sources ? offer.sources->size() : 0; }

std::size_t files_whole(const LocalFileOffer& offer, const std::string& peer) {
  if (!offer.sources) return 0;
  std::size_t whole = 0;
  for (const auto& [id, source] : *offer.sources)
    if (offer.deliveries.whole(peer, id, source.size)) ++whole;
  return whole;
}

struct PeerShare {
  std::string peer;
  std::size_t whole = 0;
};

void log_kept(std::uint64_t batch_id, const PeerShare& share, std::size_t total) {
  kFileMoveLog.warn("[clip:move] keeping sources of batch={}: peer={} was sent {}/{} files whole", batch_id, share.peer,
            share.whole, total);
}

}  // namespace

void on_files_moved(ClipboardShared& shared, std::uint64_t batch_id, const std::optional<std::string>& peer) {
  kFileMoveLog.info("[clip:move] remote paste completed as move batch={}", batch_id);
  const bool running = batch_sends_running(*shared.active_file_sends, batch_id);
  enum class Next { Defer, Copy, Unnamed, Delete, Keep } next;
  PeerShare share;
  std::size_t total = 0;
  {
    auto& offers = *shared.local_file_offers;
    std::lock_guard lock(offers.mutex);
    auto it = offers.map.find(batch_id);
    if (it == offers.map.end()) {
      kFileMoveLog.warn("[clip:move] move completion for unknown batch={}", batch_id);
      return;
    }
    auto& offer = it->second;
    if (running && peer) {
      offer.delete_pending = true;
      offer.move_reporters.insert(*peer);
      next = Next::Defer;
    } else if (!running && !offer.cut) {
      next = Next::Copy;
    } else if (!peer) {
      next = Next::Unnamed;
    } else {
      share = {*peer, files_whole(offer, *peer)};
      total = file_count(offer);
      next = share.whole == total ? Next::Delete : Next::Keep;
    }
  }
  switch (next) {
    case Next::Defer:
      kFileMoveLog.info("[clip:move] deferring source delete until send completes batch={}", batch_id);
      // The last send may have ended between the two looks above, and
      // then nobody else would settle the report.
      settle_deferred_move(*shared.local_file_offers, *shared.active_file_sends, batch_id);
      return;
    case Next::Copy:
      kFileMoveLog.warn("[clip:move] ignoring move completion for copy batch={}", batch_id);
      return;
    case Next::Unnamed:
      kFileMoveLog.warn("[clip:move] keeping sources of batch={}: the move report names no peer", batch_id);
      return;
    case Next::Delete:
      delete_moved_sources(*shared.local_file_offers, batch_id);
      return;
    case Next::Keep:
      log_kept(batch_id, share, total);
      return;
  }
}

void settle_deferred_move(LocalFileOffers& offers, ActiveFileSends& active, std::uint64_t batch_id) {
  // Looked at before the offer: a send that ends after this look settles
  // the report itself.
  if (batch_sends_running(active, batch_id)) return;
  bool remove = false;
  std::vector<PeerShare> kept;
  std::size_t total = 0;
  {
    std::lock_guard lock(offers.mutex);
    auto it = offers.map.find(batch_id);
    if (it == offers.map.end()) return;
    auto& offer = it->second;
    if (!offer.cut || !offer.delete_pending) return;
    total = file_count(offer);
    for (const auto& peer : offer.move_reporters) {
      const std::size_t whole = files_whole(offer, peer);
      if (whole == total) remove = true;
      kept.push_back({peer, whole});
    }
    offer.delete_pending = false;
    offer.move_reporters.clear();
  }
  if (remove) return delete_moved_sources(offers, batch_id);
  for (const auto& share : kept) log_kept(batch_id, share, total);
}

void delete_moved_sources(LocalFileOffers& offers, std::uint64_t batch_id) {
  LocalFileOffer offer;
  {
    std::lock_guard lock(offers.mutex);
    auto node = offers.map.extract(batch_id);
    if (node.empty()) {
      kFileMoveLog.warn("[clip:move] source files already cleared batch={}", batch_id);
      return;
    }
    offer = std::move(node.mapped());
  }
  if (!offer.cut) {
    kFileMoveLog.warn("[clip:move] refusing to delete copy batch={}", batch_id);
    return;
  }
  if (!offer.sources) return;
  for (const auto& [id, source] : *offer.sources) {
    struct stat st {};
    if (::lstat(source.source_path.c_str(), &st) != 0 || !matches_source(st, source)) continue;
    if (::unlink(source.source_path.c_str()) != 0)
      kFileMoveLog.warn("[clip:move] failed to delete {}: {}", source.source_path.string(), errno_error(errno, "").text);
  }
}

}  // namespace pondrel::clipboard_engine
