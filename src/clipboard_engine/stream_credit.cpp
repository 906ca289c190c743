#include "clipboard_engine/stream_credit.hpp"

#include <algorithm>

#include "wire/codec.hpp"

namespace pondrel::clipboard_engine {

std::optional<StreamKey> stream_key_of(const Outgoing& out) {
  using Of = StreamKey::Of;
  return std::visit(
      [&](const auto& v) -> std::optional<StreamKey> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipTextStart> || std::is_same_v<T, wire::ClipTextChunk> ||
                      std::is_same_v<T, wire::ClipTextEnd>)
          return StreamKey{Of::Text, v.id, out.to};
        else if constexpr (std::is_same_v<T, wire::ClipImageStart> || std::is_same_v<T, wire::ClipImageEncodedStart> ||
                           std::is_same_v<T, wire::ClipImageChunk> || std::is_same_v<T, wire::ClipImageEnd>)
          return StreamKey{Of::Image, v.id, out.to};
        else if constexpr (std::is_same_v<T, wire::ClipFileStart> || std::is_same_v<T, wire::ClipFileChunk> ||
                           std::is_same_v<T, wire::ClipFileEnd>)
          return StreamKey{Of::File, v.transfer_id, out.to};
        else
          return std::nullopt;
      },
      out.message);
}

StreamCredit::StreamCredit(StreamCreditBounds bounds) : bounds_(bounds) {}

StreamCredit::Hold StreamCredit::hold_locked(const StreamKey& key, std::uint64_t lane_limit) const {
  auto it = streams_.find(key);
  if (it == streams_.end()) return Hold::None;
  const Stream& s = it->second;
  if (s.transit >= bounds_.transit_bytes) return Hold::Transit;
  const bool full = std::ranges::any_of(s.lanes, [&](const SocketAddr& lane) {
    auto l = lanes_.find(lane);
    return l != lanes_.end() && l->second >= lane_limit;
  });
  return full ? Hold::Lane : Hold::None;
}

void StreamCredit::charge_locked(const StreamKey& key, std::uint64_t bytes) {
  Stream& s = streams_[key];
  s.pending += bytes;
  s.transit += bytes;
}

bool StreamCredit::admit(const Outgoing& m, const CancelSignal* cancel) {
  const auto key = stream_key_of(m);
  if (!key) return true;
  const std::uint64_t bytes = wire::encoded_message_size(m.message);
  // Once held by a full lane, a sender goes on when its lanes are down to
  // half: the lane keeps work for its peer, and the sender wakes once per
  // half rather than once per message.
  std::uint64_t lane_limit = bounds_.lane_bytes;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    const Hold hold = hold_locked(*key, lane_limit);
    if (hold == Hold::None) {
      charge_locked(*key, bytes);
      return true;
    }
    if (hold == Hold::Lane) lane_limit = bounds_.lane_bytes / 2;
  }
  // Subscribed outside the lock: a signal fired already runs the wake-up
  // here and now, and the wake-up takes the lock.
  CancelSignal::Subscription woken;
  if (cancel)
    woken = cancel->on_fire([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        // Taken and let go first: a sender that saw no cancel is then
        // already asleep, and hears this.
        { std::lock_guard lock(self->mutex_); }
        self->room_.notify_all();
      }
    });
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_ || (cancel && cancel->fired())) return false;
    const Hold hold = hold_locked(*key, lane_limit);
    if (hold == Hold::None) break;
    if (hold == Hold::Lane) lane_limit = bounds_.lane_bytes / 2;
    room_.wait(lock);
  }
  charge_locked(*key, bytes);
  return true;
}

void StreamCredit::refund(const Outgoing& m) {
  const auto key = stream_key_of(m);
  if (!key) return;
  const std::uint64_t bytes = wire::encoded_message_size(m.message);
  taken(*key, bytes);
  release(*key, bytes);
}

void StreamCredit::taken(const StreamKey& key, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  const std::uint64_t before = s.transit;
  s.transit -= std::min(s.transit, bytes);
  if (before >= bounds_.transit_bytes && s.transit < bounds_.transit_bytes) room_.notify_all();
}

void StreamCredit::release(const StreamKey& key, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  s.pending -= std::min(s.pending, bytes);
  if (s.pending > 0) return;
  // Nothing of it is on the way any more: its senders may go on.
  streams_.erase(it);
  room_.notify_all();
}

void StreamCredit::enter_lane(const StreamKey& key, const SocketAddr& lane, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  lanes_[lane] += bytes;
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  if (std::ranges::find(s.lanes, lane) == s.lanes.end()) s.lanes.push_back(lane);
}

void StreamCredit::leave_lane(const SocketAddr& lane, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = lanes_.find(lane);
  if (it == lanes_.end()) return;
  const std::uint64_t before = it->second;
  it->second -= std::min(before, bytes);
  const std::uint64_t low = bounds_.lane_bytes / 2;
  const bool woke = before >= low && it->second < low;
  if (it->second == 0) lanes_.erase(it);
  if (woke) room_.notify_all();
}

std::shared_ptr<StreamCredit::Taken> StreamCredit::take(const Outgoing& m) {
  const auto key = stream_key_of(m);
  if (!key) return nullptr;
  const std::uint64_t bytes = wire::encoded_message_size(m.message);
  taken(*key, bytes);
  return std::shared_ptr<Taken>(new Taken(shared_from_this(), *key, bytes));
}

StreamCredit::Taken::~Taken() { owner_->release(key_, bytes_); }

StreamCredit::Held StreamCredit::hold(std::shared_ptr<Taken> taken, const SocketAddr& lane) {
  if (!taken) return {};
  taken->owner_->enter_lane(taken->key_, lane, taken->bytes_);
  return Held(std::move(taken), lane);
}

StreamCredit::Held& StreamCredit::Held::operator=(Held&& o) noexcept {
  if (this != &o) {
    let_go();
    taken_ = std::move(o.taken_);
    lane_ = o.lane_;
  }
  return *this;
}

void StreamCredit::Held::let_go() {
  if (!taken_) return;
  taken_->owner_->leave_lane(lane_, taken_->bytes_);
  // The stream's count goes with the last copy.
  taken_.reset();
}

void StreamCredit::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
}

std::uint64_t StreamCredit::lane_bytes(const SocketAddr& lane) const {
  std::lock_guard lock(mutex_);
  auto it = lanes_.find(lane);
  return it == lanes_.end() ? 0 : it->second;
}

std::size_t StreamCredit::streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

bool StreamCredit::on_its_way(const StreamKey& key) const {
  std::lock_guard lock(mutex_);
  return streams_.contains(key);
}

}  // namespace pondrel::clipboard_engine
