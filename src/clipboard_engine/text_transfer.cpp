#include "clipboard_engine/text_transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard_engine/refusals.hpp"
#include "common/fnv.hpp"
#include "common/log.hpp"
#include "common/memory_use.hpp"
#include "common/utf8.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kTextTransferLog("pondrel::clipboard");

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// --- offering side -----------------------------------------------------------

SharedText make_offered_text(std::string text) {
  const std::uint64_t checksum = fnv1a_64(text);
  return std::make_shared<const OfferedText>(OfferedText{std::move(text), checksum});
}

void insert_local_text_offer(ClipboardShared& shared, std::uint64_t offer_id, SharedText text) {
  std::lock_guard lock(shared.local_text_offers.mutex);
  insert_keeping_newest(shared.local_text_offers.map, offer_id, std::move(text), kLocalTextOfferLimit);
}

TextPublish publish_local_text(OutboundSender& sender, ClipboardShared& shared, std::string text) {
  if (text.size() <= kSmallTextLimit) {
    if (!sender.send_blocking(wire::ClipText{std::move(text)}).ok()) return TextPublish::ChannelClosed;
    return TextPublish::SentWhole;
  }
  const std::uint64_t offer_id = shared.ids->next();
  const std::uint64_t size = text.size();
  SharedText offered = make_offered_text(std::move(text));
  const std::uint64_t checksum = offered->checksum;
  insert_local_text_offer(shared, offer_id, std::move(offered));
  kTextTransferLog.info("[clip:text] local large text offer published offer={} size={}", offer_id, size);
  if (sender.send_blocking(wire::ClipTextOffer{offer_id, size, checksum}).ok()) return TextPublish::Offered;
  {
    std::lock_guard lock(shared.local_text_offers.mutex);
    shared.local_text_offers.map.erase(offer_id);
  }
  kTextTransferLog.warn("[clip:text] failed to publish large text offer={}", offer_id);
  return TextPublish::OfferFailed;
}

bool send_text_stream(OutboundSender& sender, std::string_view text, std::uint64_t transfer_id,
                      std::optional<std::uint64_t> known_checksum) {
  const std::uint64_t size = text.size();
  kTextTransferLog.info("[clip:text] send_start transfer={} size={}", transfer_id, size);
  const std::uint64_t checksum = known_checksum ? *known_checksum : fnv1a_64(text);
  if (!send_with_queue_watchdog(sender, wire::ClipTextStart{transfer_id, size, checksum}, SendKind::Text, "start",
                                {transfer_id, std::nullopt, std::nullopt, 0, size}))
    return false;
  bool complete = true;
  const auto bytes = bytes_of(text);
  std::uint64_t index = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kTextChunkSize, ++index) {
    const auto piece = bytes.subspan(offset, std::min(kTextChunkSize, bytes.size() - offset));
    const auto seq = static_cast<std::uint32_t>(std::min<std::uint64_t>(index, std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t progress = std::min<std::uint64_t>((index + 1) * kTextChunkSize, size);
    wire::ClipTextChunk chunk{transfer_id, seq, {piece.begin(), piece.end()}};
    if (!send_with_queue_watchdog(sender, std::move(chunk), SendKind::Text, "chunk",
                                  {transfer_id, std::nullopt, seq, progress, size})) {
      complete = false;
      break;
    }
  }
  if (!complete) return false;
  // The end goes out whatever happens to it: the receiver's checks decide.
  send_with_queue_watchdog(sender, wire::ClipTextEnd{transfer_id}, SendKind::Text, "end",
                           {transfer_id, std::nullopt, std::nullopt, size, size});
  kTextTransferLog.info("[clip:text] send_end transfer={} sent={}", transfer_id, size);
  return true;
}

namespace {

// The body of one sender thread: its own send, then the sends that waited
// for a free thread, until none is left.
void serve_text_sends(std::shared_ptr<TextSends> sends, OutboundSender sender, TextSendKey key, SharedText text) {
  for (;;) {
    OutboundSender answer = sender.answering(key.peer);
    send_text_stream(answer, text->text, key.transfer_id, text->checksum);
    text.reset();
    // The chunks this send queued are all freed by now.
    release_free_memory();
    std::lock_guard lock(sends->mutex);
    sends->served.erase(key);
    if (sends->waiting.empty()) {
      --sends->running;
      return;
    }
    std::tie(key, text) = std::move(sends->waiting.front());
    sends->waiting.pop_front();
  }
}

enum class SendAdmission { Start, Wait, AlreadyServed, Refused };

struct Admitted {
  SendAdmission admission;
  std::size_t running = 0;
  std::size_t waiting = 0;
};

// Registers the send under its key: a free thread starts it, else it waits
// in line; a send already registered, or one beyond the line, is not. Nor
// is one whose earlier stream is queued whole but still on its way to the
// peer (`on_its_way`): behind other data on a slow link its start may come
// after the requester asked again, and a second stream would only follow
// the first.
Admitted admit_text_send(TextSends& sends, const TextSendKey& key, SharedText& text, bool on_its_way) {
  std::lock_guard lock(sends.mutex);
  if (sends.served.contains(key) || on_its_way)
    return {SendAdmission::AlreadyServed, sends.running, sends.waiting.size()};
  if (sends.running < kMaxTextSenders) {
    sends.served.insert(key);
    ++sends.running;
    ++sends.threads_started;
    return {SendAdmission::Start, sends.running, sends.waiting.size()};
  }
  if (sends.waiting.size() >= kMaxWaitingTextSends)
    return {SendAdmission::Refused, sends.running, sends.waiting.size()};
  sends.served.insert(key);
  sends.waiting.emplace_back(key, std::move(text));
  return {SendAdmission::Wait, sends.running, sends.waiting.size()};
}

void start_text_sender(const std::shared_ptr<TextSends>& sends, OutboundSender sender, const TextSendKey& key,
                       SharedText text) {
  try {
    std::thread(serve_text_sends, sends, std::move(sender), key, std::move(text)).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(sends->mutex);
      sends->served.erase(key);
      --sends->running;
    }
    kTextTransferLog.warn("[clip:text] cannot start sender offer={} transfer={}: {}", key.offer_id, key.transfer_id, e.what());
  }
}

}  // namespace

// --- receiving side -------------------------------------------------------------

void note_ended_text_request(ClipboardShared& shared, std::uint64_t transfer_id, const TextRequest& request,
                             TextRequestEnd end) {
  shared.ended_text_requests.add(transfer_id, EndedTextRequest{request.offer_id, request.generation, end});
}

mac::clipboard::PeerWrite apply_remote_text(ClipboardShared& shared, std::string_view text) {
  return apply_remote_text(shared, std::vector<std::uint8_t>(text.begin(), text.end()));
}

mac::clipboard::PeerWrite apply_remote_text(ClipboardShared& shared, std::vector<std::uint8_t> utf8,
                                            std::optional<std::uint64_t> content_hash,
                                            const std::function<bool()>& still_wanted) {
  using mac::clipboard::PeerWrite;
  const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  const std::uint64_t hash = content_hash ? *content_hash : clipboard::content_hash_text(text);
  const auto go_ahead = [&] {
    if (still_wanted && !still_wanted()) return false;
    clipboard::remember_remote_content(shared.echo, hash);
    return true;
  };
  auto backend = mac::clipboard::ensure_backend(*shared.backend, false);
  if (!backend) return go_ahead() ? PeerWrite::Written : PeerWrite::Withdrawn;
  auto done = mac::clipboard::write_peer_content(
      *backend->backend.pasteboard, shared.installs->last_look, "text", go_ahead,
      [&] { return mac::clipboard::backend_write_utf8(backend->backend, std::move(utf8)); });
  if (!done) {
    kTextTransferLog.warn("Failed to set clipboard text");
    return PeerWrite::Written;
  }
  if (done->outcome == PeerWrite::Written) shared.echo.written_text_sequence.store(done->sequence);
  return done->outcome;
}

void on_clip_text(ClipboardShared& shared, const wire::ClipText& m) {
  ++shared.content_generation;
  apply_remote_text(shared, m.data);
}

void send_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t transfer_id) {
  auto sender = clone_outbound(shared);
  if (!sender) {
    kTextTransferLog.warn("[clip:text] cannot request offer={}: outbound channel missing", offer_id);
    return;
  }
  if (!sender->send_blocking(wire::ClipTextRequest{offer_id, transfer_id}).ok())
    kTextTransferLog.warn("[clip:text] request channel closed offer={}", offer_id);
}

void on_text_offer(ClipboardShared& shared, const wire::ClipTextOffer& m, const PeerId& from) {
  if (m.size > kMaxIncomingTextBytes) {
    kTextTransferLog.warn("[clip:text] refusing text offer={} size={} above limit={}", m.offer_id, m.size,
              kMaxIncomingTextBytes);
    return;
  }
  const std::uint64_t transfer_id = shared.ids->next();
  const std::uint64_t generation = ++shared.content_generation;
  std::optional<std::pair<std::uint64_t, TextRequest>> pushed_out;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    auto& requests = shared.text_requests.map;
    std::optional<decltype(requests.begin())> oldest;
    std::size_t of_peer = 0;
    for (auto it = requests.begin(); it != requests.end(); ++it) {
      if (it->second.peer != from) continue;
      ++of_peer;
      if (!oldest || it->second.requested < (*oldest)->second.requested) oldest = it;
    }
    if (of_peer >= kMaxTextRequestsPerPeer) {
      pushed_out = **oldest;
      requests.erase(*oldest);
    }
    requests[transfer_id] = TextRequest{m.offer_id, 0, shared.clock->now(), from, generation};
  }
  if (pushed_out) note_ended_text_request(shared, pushed_out->first, pushed_out->second, TextRequestEnd::GivenUp);
  kTextTransferLog.info("[clip:text] offer_received offer={} transfer={} size={} checksum={}", m.offer_id, transfer_id, m.size,
            m.checksum);
  send_text_request(shared, m.offer_id, transfer_id);
}

void on_text_request(ClipboardShared& shared, const wire::ClipTextRequest& m, const PeerId& from) {
  auto sender = clone_outbound(shared);
  if (!sender) {
    kTextTransferLog.warn("[clip:text] cannot send offer={}: outbound channel missing", m.offer_id);
    return;
  }
  OutboundSender answer = sender->answering(from);
  SharedText text;
  {
    std::lock_guard lock(shared.local_text_offers.mutex);
    auto it = shared.local_text_offers.map.find(m.offer_id);
    if (it != shared.local_text_offers.map.end()) text = it->second;
  }
  if (!text) {
    // Any peer can ask at will: the line is a limited one.
    kTextTransferLog.warn_limited("[clip:text] request for unknown text offer={} transfer={}", m.offer_id,
                                  m.transfer_id);
    refuse_request(answer, m.offer_id, m.transfer_id);
    return;
  }
  const TextSendKey key{from, m.offer_id, m.transfer_id};
  const bool on_its_way =
      answer.credit && answer.credit->on_its_way(StreamKey{StreamKey::Of::Text, m.transfer_id, from});
  const Admitted a = admit_text_send(*shared.text_sends, key, text, on_its_way);
  switch (a.admission) {
    case SendAdmission::Start:
      // A thread of its own, so a slow peer never holds up the worker.
      start_text_sender(shared.text_sends, std::move(answer), key, std::move(text));
      return;
    case SendAdmission::Wait:
      kTextTransferLog.info("[clip:text] send waits for a free sender offer={} transfer={} running={} waiting={}", m.offer_id,
                m.transfer_id, a.running, a.waiting);
      return;
    case SendAdmission::AlreadyServed:
      kTextTransferLog.debug("[clip:text] request already being served offer={} transfer={}", m.offer_id, m.transfer_id);
      return;
    case SendAdmission::Refused:
      kTextTransferLog.warn_limited("[clip:text] refusing request offer={} transfer={}: {} sends running and {} waiting", m.offer_id,
                m.transfer_id, a.running, a.waiting);
      refuse_request(answer, m.offer_id, m.transfer_id);
      return;
  }
}

void on_text_start(ClipboardShared& shared, const wire::ClipTextStart& m, const PeerId& from) {
  std::uint64_t offer_id = 0;
  std::optional<std::uint64_t> generation;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    auto it = shared.text_requests.map.find(m.id);
    if (it != shared.text_requests.map.end()) {
      offer_id = it->second.offer_id;
      generation = it->second.generation;
    }
  }
  // A late answer: to a request answered already (the offerer sent the text
  // again), or to one given up on, which is written only while nothing
  // newer came since its offer. A start never asked for is written only
  // while nothing newer comes before its end.
  if (!generation) {
    if (const auto ended = shared.ended_text_requests.find(m.id)) {
      if (ended->end == TextRequestEnd::Answered) {
        // Any peer can send these at will: the line is a limited one.
        kTextTransferLog.info_limited("[clip:text] dropping late start transfer={} offer={}: its request was answered",
                                      m.id, ended->offer_id);
        return;
      }
      offer_id = ended->offer_id;
      generation = ended->generation;
      kTextTransferLog.info("[clip:text] late start transfer={} offer={}: its request was given up", m.id, offer_id);
      // A second start under it is a repeat.
      shared.ended_text_requests.add(m.id, EndedTextRequest{offer_id, *generation, TextRequestEnd::Answered});
    } else {
      generation = shared.content_generation.load();
    }
  }
  if (m.size > kMaxIncomingTextBytes) {
    // The same offer would announce the same size again, so it is not retried.
    {
      std::lock_guard lock(shared.text_streams.mutex);
      shared.text_streams.map.erase(m.id);
    }
    {
      std::lock_guard lock(shared.text_requests.mutex);
      shared.text_requests.map.erase(m.id);
    }
    kTextTransferLog.warn("[clip:text] refusing transfer={} offer={} size={} above limit={}", m.id, offer_id, m.size,
              kMaxIncomingTextBytes);
    return;
  }
  {
    std::lock_guard lock(shared.text_streams.mutex);
    auto& streams = shared.text_streams.map;
    // A start again under an open stream's id replaces that stream.
    const auto others = [&](auto&& counted) {
      return static_cast<std::size_t>(std::ranges::count_if(
          streams, [&](const auto& kv) { return kv.first != m.id && counted(kv.second); }));
    };
    const std::size_t of_peer = others([&](const IncomingText& in) { return in.peer == from; });
    const std::size_t open = others([](const IncomingText&) { return true; });
    if (of_peer >= kMaxIncomingTextStreamsPerPeer || open >= kMaxIncomingTextStreams) {
      kTextTransferLog.warn_limited("[clip:text] refusing transfer={} offer={}: {} streams open, {} from this peer", m.id,
                                    offer_id, open, of_peer);
      return;
    }
  }
  IncomingText incoming;
  incoming.peer = from;
  incoming.generation = *generation;
  incoming.offer_id = offer_id;
  incoming.size = m.size;
  incoming.checksum = m.checksum;
  incoming.next_progress_mark = kTextProgressStep;
  incoming.last_activity = shared.clock->now();
  incoming.joined_checksum = kFnv64Offset;
  // Address space only: pages are taken as the chunks fill them, so a start
  // whose chunks never come costs no memory.
  reserve_large(incoming.joined, m.size);
  {
    std::lock_guard lock(shared.text_streams.mutex);
    shared.text_streams.map.insert_or_assign(m.id, std::move(incoming));
  }
  kTextTransferLog.info("[clip:text] recv_start offer={} transfer={} size={}", offer_id, m.id, m.size);
}

namespace {

// Checks what joined holds beyond the part already checked. A character
// cut by the end of the chunk is looked at again with the next one; a bad
// byte with enough behind it to be sure is remembered.
void check_utf8_so_far(IncomingText& in) {
  if (in.utf8_broken) return;
  const std::size_t left = in.joined.size() - in.utf8_checked;
  const std::size_t valid = valid_utf8_prefix(in.joined.data() + in.utf8_checked, left);
  if (left - valid >= 4) in.utf8_broken = true;
  in.utf8_checked += valid;
}

}  // namespace

void on_text_chunk(ClipboardShared& shared, const wire::ClipTextChunk& m) {
  // An empty chunk carries nothing to keep, and would only add to the
  // stream's bookkeeping and keep it open.
  if (m.data.empty()) return;
  std::lock_guard lock(shared.text_streams.mutex);
  auto it = shared.text_streams.map.find(m.id);
  if (it == shared.text_streams.map.end()) return;
  auto& in = it->second;
  in.last_activity = shared.clock->now();
  in.received = saturating_add(in.received, m.data.size());
  // Bytes beyond the announced size are not kept: memory stays bounded by
  // the checked size, and the end's size check then asks again.
  if (m.data.size() <= in.size - in.stored) {
    if (in.joined_chunks.empty() || m.seq >= in.joined_chunks.back().first) {
      in.joined.insert(in.joined.end(), m.data.begin(), m.data.end());
      in.joined_checksum = fnv1a_64_update(in.joined_checksum, m.data);
      in.joined_hash.write(m.data);
      in.joined_chunks.emplace_back(m.seq, in.joined.size());
      check_utf8_so_far(in);
    } else {
      in.late.emplace_back(m.seq, m.data);
    }
    in.stored += m.data.size();
  } else if (!in.overrun_logged) {
    in.overrun_logged = true;
    kTextTransferLog.warn("[clip:text] chunk beyond announced size transfer={} size={} received={}", m.id, in.size,
              in.received);
  }
  if (in.received >= in.next_progress_mark || in.received == in.size) {
    kTextTransferLog.info("[clip:text] recv_progress transfer={} received={}/{} seq={}", m.id, in.received, in.size, m.seq);
    while (in.next_progress_mark <= in.received && in.next_progress_mark != std::numeric_limits<std::uint64_t>::max())
      in.next_progress_mark = saturating_add(in.next_progress_mark, kTextProgressStep);
  }
}

namespace {

std::string utf8_error_text(const std::vector<std::uint8_t>& bytes) {
  return fmt::format("invalid utf-8 from index {}", valid_utf8_prefix(bytes.data(), bytes.size()));
}

// The chunks in seq order, those that came late put in their places; a
// late chunk goes behind joined ones of the same seq, which came before it.
std::vector<std::uint8_t> join_late_chunks(IncomingText& in) {
  std::stable_sort(in.late.begin(), in.late.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint8_t> out;
  reserve_large(out, in.stored);
  auto late = in.late.begin();
  const auto take_late_before = [&](std::optional<std::uint32_t> seq) {
    for (; late != in.late.end() && (!seq || late->first < *seq); ++late) {
      out.insert(out.end(), late->second.begin(), late->second.end());
      std::vector<std::uint8_t>().swap(late->second);
    }
  };
  std::uint64_t begin = 0;
  for (const auto& [seq, end] : in.joined_chunks) {
    take_late_before(seq);
    out.insert(out.end(), in.joined.begin() + static_cast<std::ptrdiff_t>(begin),
               in.joined.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
  take_late_before(std::nullopt);
  std::vector<std::uint8_t>().swap(in.joined);
  return out;
}

// A large text has just been let go: hand the freed heap back to the system
// rather than keep it for the next one.
void release_after(std::uint64_t size) {
  if (size > kSmallTextLimit) release_free_memory();
}

}  // namespace

namespace {

// Checks the whole text and applies it, or asks again.
void finish_text(ClipboardShared& shared, std::uint64_t transfer_id, IncomingText in) {
  std::vector<std::uint8_t> joined;
  std::uint64_t actual_checksum = in.joined_checksum;
  std::optional<std::uint64_t> content_hash;
  bool utf8 = false;
  if (in.late.empty()) {
    joined = std::move(in.joined);
    content_hash = in.joined_hash.finish();
    utf8 = !in.utf8_broken && valid_utf8_prefix(joined.data() + in.utf8_checked, joined.size() - in.utf8_checked) ==
                                  joined.size() - in.utf8_checked;
  } else {
    joined = join_late_chunks(in);
    actual_checksum = fnv1a_64(joined);
    utf8 = is_valid_utf8(joined.data(), joined.size());
  }
  if (joined.size() != in.size || actual_checksum != in.checksum) {
    kTextTransferLog.warn(
        "[clip:text] transfer mismatch transfer={} expected_size={} actual_size={} expected_checksum={} "
        "actual_checksum={}",
        transfer_id, in.size, joined.size(), in.checksum, actual_checksum);
    retry_text_request(shared, in.offer_id, transfer_id, "checksum or size mismatch");
    return;
  }
  if (!utf8) {
    kTextTransferLog.warn("[clip:text] invalid utf8 transfer={}: {}", transfer_id, utf8_error_text(joined));
    retry_text_request(shared, in.offer_id, transfer_id, "invalid utf8");
    return;
  }
  std::optional<TextRequest> answered;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    auto node = shared.text_requests.map.extract(transfer_id);
    if (!node.empty()) answered = node.mapped();
  }
  if (answered) note_ended_text_request(shared, transfer_id, *answered, TextRequestEnd::Answered);
  // Asked after the pasteboard was found as last seen: a copy the poll
  // took in by then has counted as newer content.
  const std::uint64_t generation = in.generation;
  const auto newest = [&] { return generation == shared.content_generation.load(); };
  switch (apply_remote_text(shared, std::move(joined), content_hash, newest)) {
    case mac::clipboard::PeerWrite::Withdrawn:
      kTextTransferLog.info("[clip:text] recv_end transfer={} superseded: newer clipboard content came meanwhile",
                            transfer_id);
      return;
    case mac::clipboard::PeerWrite::LocalCopyKept:
      kTextTransferLog.info("[clip:text] recv_end transfer={} superseded: the pasteboard changed since it was last looked at",
                            transfer_id);
      return;
    case mac::clipboard::PeerWrite::Written:
      kTextTransferLog.info("[clip:text] recv_end transfer={} ok", transfer_id);
      return;
  }
}

}  // namespace

void on_text_end(ClipboardShared& shared, const wire::ClipTextEnd& m) {
  IncomingText in;
  {
    std::lock_guard lock(shared.text_streams.mutex);
    auto node = shared.text_streams.map.extract(m.id);
    if (node.empty()) return;
    in = std::move(node.mapped());
  }
  const std::uint64_t size = in.stored;
  finish_text(shared, m.id, std::move(in));
  release_after(size);
}

void expire_text_transfers(ClipboardShared& shared) {
  const auto now = shared.clock->now();
  const auto ms = [&](Clock::Instant since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  };
  struct Stalled {
    std::uint64_t transfer_id;
    IncomingText in;
  };
  std::vector<Stalled> stalled;
  std::unordered_set<std::uint64_t> streaming;
  {
    std::lock_guard lock(shared.text_streams.mutex);
    for (auto it = shared.text_streams.map.begin(); it != shared.text_streams.map.end();) {
      if (now - it->second.last_activity > kTextStreamIdleLimit) {
        stalled.push_back({it->first, std::move(it->second)});
        it = shared.text_streams.map.erase(it);
      } else {
        streaming.insert(it->first);
        ++it;
      }
    }
  }
  struct Unanswered {
    std::uint64_t transfer_id;
    TextRequest request;  // as it was before this sweep
    bool given_up;
  };
  std::vector<Unanswered> unanswered;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    for (auto it = shared.text_requests.map.begin(); it != shared.text_requests.map.end();) {
      auto& [transfer_id, request] = *it;
      const bool stalled_here =
          std::ranges::any_of(stalled, [&](const Stalled& s) { return s.transfer_id == transfer_id; });
      if (stalled_here || streaming.contains(transfer_id) || now - request.requested <= kTextRequestStartLimit) {
        ++it;
        continue;
      }
      // Asked again under the same transfer id: the offerer may still hold
      // the first ask in line, and takes a repeat of it for the same send.
      const bool given_up = request.retry >= kTextRetryLimit;
      unanswered.push_back({transfer_id, request, given_up});
      if (given_up) {
        it = shared.text_requests.map.erase(it);
        continue;
      }
      ++request.retry;
      request.requested = now;
      ++it;
    }
  }
  for (const auto& s : stalled)
    kTextTransferLog.warn("[clip:text] dropping stalled transfer={} offer={} received={}/{} idle_ms={}", s.transfer_id,
              s.in.offer_id, s.in.received, s.in.size, ms(s.in.last_activity));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> retried;  // (offer, transfer)
  for (const auto& s : stalled) retried.emplace_back(s.in.offer_id, s.transfer_id);
  if (!stalled.empty()) {
    stalled.clear();
    release_free_memory();
  }
  // A stream that fell silent is retried like any transfer that failed.
  for (const auto& [offer_id, transfer_id] : retried) retry_text_request(shared, offer_id, transfer_id, "stalled");
  for (const auto& [transfer_id, request, given_up] : unanswered) {
    if (given_up) {
      note_ended_text_request(shared, transfer_id, request, TextRequestEnd::GivenUp);
      kTextTransferLog.warn("[clip:text] failed offer={} transfer={} after {} retries reason=no answer",
                            request.offer_id, transfer_id, kTextRetryLimit);
      continue;
    }
    kTextTransferLog.warn("[clip:text] request unanswered, asking again offer={} transfer={} retry={}/{} waited_ms={}",
                          request.offer_id, transfer_id, request.retry + 1, kTextRetryLimit, ms(request.requested));
    send_text_request(shared, request.offer_id, transfer_id);
  }
}

void retry_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t old_transfer_id,
                        std::string_view reason) {
  if (offer_id == 0) return;
  std::uint8_t retry = 1;
  PeerId peer;
  std::uint64_t generation = 0;
  std::optional<TextRequest> old;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    auto node = shared.text_requests.map.extract(old_transfer_id);
    if (!node.empty()) {
      old = node.mapped();
      retry = old->retry == 255 ? 255 : old->retry + 1;
      peer = old->peer;
      generation = old->generation;
    }
  }
  // Its stream came, or its link ended: what comes under it now is a
  // repeat of that stream, or of one whose successor is asked for.
  if (old) note_ended_text_request(shared, old_transfer_id, *old, TextRequestEnd::Answered);
  if (retry > kTextRetryLimit) {
    kTextTransferLog.warn("[clip:text] failed offer={} transfer={} after {} retries reason={}", offer_id, old_transfer_id,
              kTextRetryLimit, reason);
    return;
  }
  const std::uint64_t transfer_id = shared.ids->next();
  {
    std::lock_guard lock(shared.text_requests.mutex);
    shared.text_requests.map[transfer_id] = TextRequest{offer_id, retry, shared.clock->now(), std::move(peer), generation};
  }
  kTextTransferLog.warn("[clip:text] retry offer={} old_transfer={} new_transfer={} retry={}/{} reason={}", offer_id,
            old_transfer_id, transfer_id, retry, kTextRetryLimit, reason);
  send_text_request(shared, offer_id, transfer_id);
}

}  // namespace pondrel::clipboard_engine
