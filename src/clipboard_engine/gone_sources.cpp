#include "clipboard_engine/gone_sources.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "clipboard_engine/image_receive.hpp"
#include "clipboard_engine/incoming_files.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kGoneSourcesLog("pondrel::clipboard");

std::string_view reason_text(StreamFailure why) {
  return why == StreamFailure::Unreachable ? "source not reachable" : "source link ended";
}

// A text of ours that will not come from where it was asked: asked again
// while a way is left, else given up.
void end_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t transfer_id, StreamFailure why) {
  if (why != StreamFailure::Unreachable) {
    retry_text_request(shared, offer_id, transfer_id, reason_text(why));
    return;
  }
  std::optional<TextRequest> given_up;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    if (auto node = shared.text_requests.map.extract(transfer_id); !node.empty()) given_up = node.mapped();
  }
  if (given_up) note_ended_text_request(shared, transfer_id, *given_up, TextRequestEnd::GivenUp);
  kGoneSourcesLog.warn("[clip:text] failed offer={} transfer={} reason={}", offer_id, transfer_id, reason_text(why));
}

// An image request of ours: the paste waiting on it hears why at once
// (it asks again only while a way is left); one the engine made itself is
// retried or given up as a text is.
void end_image_request(ClipboardShared& shared, std::uint64_t transfer_id, StreamFailure why, const PeerId& source) {
  SharedStream stream;
  {
    std::lock_guard lock(shared.image_streams->mutex);
    if (auto it = shared.image_streams->map.find(transfer_id); it != shared.image_streams->map.end())
      stream = it->second;
  }
  if (stream) {
    fail_source_stream(shared, *stream, source, why);
    return;
  }
  std::optional<ImageRequest> request;
  {
    std::lock_guard lock(shared.image_requests->mutex);
    auto it = shared.image_requests->map.find(transfer_id);
    if (it == shared.image_requests->map.end()) return;
    request = it->second;
    if (why == StreamFailure::Unreachable) shared.image_requests->map.erase(it);
  }
  if (why != StreamFailure::Unreachable) {
    retry_image_request(shared, request->offer_id, transfer_id, request->format, reason_text(why));
    return;
  }
  kGoneSourcesLog.warn("[clip:image] failed offer={} transfer={} reason={}", request->offer_id, transfer_id,
                       reason_text(why));
}

// Why a transfer of ours fails, and the peer it was asked of.
struct Loss {
  StreamFailure why;
  PeerId source;
};

// Readers that asked for one file under a target of their own and wait
// for its start, by transfer id, and why each fails.
void end_exact_receivers(ClipboardShared& shared, const std::unordered_map<std::uint64_t, Loss>& transfers) {
  std::vector<std::pair<SharedStream, Loss>> ended;
  {
    std::lock_guard lock(shared.exact_receivers->mutex);
    std::erase_if(shared.exact_receivers->map, [&](const auto& entry) {
      auto it = transfers.find(entry.first.transfer_id);
      if (it == transfers.end()) return false;
      ended.emplace_back(entry.second, it->second);
      return true;
    });
  }
  for (const auto& [stream, loss] : ended) fail_source_stream(shared, *stream, loss.source, loss.why);
}

// Why the transfers with a peer fail now that one link ended: for the peer
// of that link, its loss (or the loss of every way to it); for another peer
// that this machine no longer reaches (the link was its way there), that it
// is out of reach; nothing for a peer still reached. Each peer is looked at
// once.
class Losses {
 public:
  // `gone`: the peer whose link ended; none: no link ended, only reach.
  Losses(const ClipboardShared& shared, std::optional<PeerId> gone, PeerLoss loss = PeerLoss::LinkEnded)
      : shared_(shared), gone_(std::move(gone)), loss_(loss) {}
  std::optional<StreamFailure> of(const PeerId& peer) {
    for (const auto& [known, why] : known_)
      if (known == peer) return why;
    std::optional<StreamFailure> why;
    if (gone_ && same_link(peer, *gone_))
      why = loss_ == PeerLoss::OutOfReach ? StreamFailure::Unreachable : source_loss(shared_, *gone_);
    else if (shared_.reachable && !shared_.reachable(peer)) why = StreamFailure::Unreachable;
    known_.emplace_back(peer, why);
    return why;
  }

 private:
  const ClipboardShared& shared_;
  std::optional<PeerId> gone_;
  PeerLoss loss_;
  std::vector<std::pair<PeerId, std::optional<StreamFailure>>> known_;
};

}  // namespace

namespace {

std::size_t end_lost_transfers(ClipboardShared& shared, ClipboardEngineState& state, Losses& losses,
                               const AskedOf& asked) {
  std::size_t ended = drop_incoming_files_of(shared, state, [&](const PeerId& from) { return losses.of(from); });

  struct Text {
    std::uint64_t offer_id;
    std::uint64_t transfer_id;
    StreamFailure why;
  };
  std::vector<Text> texts;  // streams it was sending, and requests of ours not started
  {
    std::lock_guard lock(shared.text_streams.mutex);
    std::erase_if(shared.text_streams.map, [&](const auto& entry) {
      const auto why = losses.of(entry.second.peer);
      if (!why) return false;
      texts.push_back({entry.second.offer_id, entry.first, *why});
      return true;
    });
  }
  ended += texts.size();
  std::unordered_map<std::uint64_t, Loss> waiting;
  for (const auto& [transfer_id, to] : asked)
    if (const auto why = losses.of(to)) waiting.emplace(transfer_id, Loss{*why, to});
  for (const auto& t : texts) waiting.erase(t.transfer_id);
  {
    std::lock_guard lock(shared.text_requests.mutex);
    for (const auto& [transfer_id, request] : shared.text_requests.map)
      if (auto it = waiting.find(transfer_id); it != waiting.end()) {
        texts.push_back({request.offer_id, transfer_id, it->second.why});
        ++ended;
      }
  }
  for (const auto& t : texts)
    if (t.offer_id != 0) end_text_request(shared, t.offer_id, t.transfer_id, t.why);
  for (const auto& [transfer_id, loss] : waiting) end_image_request(shared, transfer_id, loss.why, loss.source);
  end_exact_receivers(shared, waiting);
  return ended;
}

}  // namespace

std::size_t end_transfers_of_gone_peer(ClipboardShared& shared, ClipboardEngineState& state, const PeerId& peer,
                                       const AskedOf& asked, PeerLoss loss) {
  Losses losses(shared, peer, loss);
  state.unread.forget(peer);
  return end_lost_transfers(shared, state, losses, asked);
}

std::size_t end_transfers_out_of_reach(ClipboardShared& shared, ClipboardEngineState& state, const AskedOf& asked) {
  if (!shared.reachable) return 0;
  Losses losses(shared, std::nullopt);
  return end_lost_transfers(shared, state, losses, asked);
}

void fail_undelivered_request(ClipboardShared& shared, ClipboardEngineState& state, const wire::Message& m) {
  constexpr StreamFailure kWhy = StreamFailure::Unreachable;
  if (const auto* r = std::get_if<wire::ClipTextRequest>(&m)) {
    bool asked = false;
    {
      std::lock_guard lock(shared.text_requests.mutex);
      asked = shared.text_requests.map.contains(r->transfer_id);
    }
    if (asked) end_text_request(shared, r->offer_id, r->transfer_id, kWhy);
    return;
  }
  if (const auto* r = std::get_if<wire::ClipImageRequest>(&m)) {
    end_image_request(shared, r->transfer_id, kWhy, PeerId{});
    return;
  }
  // Whole or a range, a file request fails alike.
  const auto file_request = [&](const auto& r) {
    kGoneSourcesLog.warn("[clip:lifecycle] request_failed batch={} transfer={} file={} reason={}", r.batch_id,
                         r.transfer_id, debug_optional(r.file_id), reason_text(kWhy));
    if (r.target_id != 0) {
      end_exact_receivers(shared, {{r.transfer_id, Loss{kWhy, PeerId{}}}});
      return;
    }
    // A paste's read of a batch file, through the file's own stream.
    if (!r.file_id) return;
    if (auto it = state.file_streams.find(*r.file_id); it != state.file_streams.end())
      fail_file_stream(*it->second, kWhy);
  };
  if (const auto* r = std::get_if<wire::ClipFilesRequest>(&m)) file_request(*r);
  if (const auto* r = std::get_if<wire::ClipFilesRequestRange>(&m)) file_request(*r);
}

void fail_undelivered_requests(ClipboardShared& shared, ClipboardEngineState& state) {
  for (const auto& request : shared.undelivered->take_all()) fail_undelivered_request(shared, state, request);
}

}  // namespace pondrel::clipboard_engine
