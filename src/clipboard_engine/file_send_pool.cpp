#include "clipboard_engine/file_send_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pondrel::clipboard_engine {

namespace {

// The checksum pass of a whole-batch send reads this much at a time.
constexpr std::size_t kScratchBytes = 4 * kFileChunkSize;

}  // namespace

struct FileSendPool::Core {
  explicit Core(FileSendPoolBounds b) : bounds(b), in_hand(b.workers) {}

  struct PeerQueue {
    PeerId id;
    std::deque<FileSend> waiting;
    std::size_t running = 0;
    bool in_ring = false;  // while it has sends waiting
  };

  const FileSendPoolBounds bounds;
  mutable std::mutex mu;
  std::condition_variable work;
  // Everything below is guarded by mu.
  std::unordered_map<PeerId, PeerQueue, PeerIdHash> peers;  // its values stay where they are
  std::deque<PeerQueue*> ring;  // the peers with sends waiting, the next turn's first
  std::size_t held = 0;         // waiting and running
  std::size_t waiting = 0;
  std::size_t idle = 0;  // threads waiting for work
  bool stopping = false;
  std::vector<std::thread> threads;
  std::vector<std::optional<CancelSignal>> in_hand;  // per thread: the send it runs

  void forget_if_idle(PeerQueue& q) {
    if (!q.waiting.empty() || q.running != 0) return;
    const PeerId id = q.id;
    peers.erase(id);
  }

  void serve(std::size_t index) {
    std::vector<std::uint8_t> scratch(kScratchBytes);
    std::unique_lock lock(mu);
    for (;;) {
      ++idle;
      work.wait(lock, [&] { return stopping || !ring.empty(); });
      --idle;
      if (stopping) return;
      PeerQueue* q = ring.front();
      ring.pop_front();
      std::optional<FileSend> send(std::move(q->waiting.front()));
      q->waiting.pop_front();
      --waiting;
      ++q->running;
      // The peer's other sends wait for its next turn, behind the others'.
      if (q->waiting.empty()) q->in_ring = false;
      else ring.push_back(q);
      in_hand[index] = send->cancel();
      lock.unlock();

      bool over = false;
      bool stopped = false;
      for (;;) {
        over = send->turn(bounds.turn_bytes, scratch);
        if (over) break;
        lock.lock();
        const bool others_wait = !ring.empty();
        stopped = stopping;
        lock.unlock();
        // Nobody else waits: the same send goes on without a round trip
        // through the queue.
        if (!others_wait && !stopped) continue;
        send->pause();
        break;
      }
      if (stopped) {
        send->abandon();
        over = true;
      }
      if (over) send.reset();  // what it holds goes outside the lock

      lock.lock();
      in_hand[index].reset();
      --q->running;
      if (over) {
        --held;
      } else {
        q->waiting.push_back(std::move(*send));
        ++waiting;
        if (!q->in_ring) {
          ring.push_back(q);
          q->in_ring = true;
        }
      }
      send.reset();
      forget_if_idle(*q);
    }
  }
};

FileSendPool::FileSendPool(FileSendPoolBounds bounds) : core_(std::make_shared<Core>(bounds)) {}

FileSendPool::~FileSendPool() {
  std::vector<FileSend> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
    for (auto& [id, q] : core_->peers) {
      for (auto& s : q.waiting) dropped.push_back(std::move(s));
      q.waiting.clear();
      q.in_ring = false;
    }
    core_->ring.clear();
    core_->waiting = 0;
    for (auto& signal : core_->in_hand)
      if (signal) signal->fire();
    threads.swap(core_->threads);
  }
  core_->work.notify_all();
  for (auto& s : dropped) s.abandon();
  dropped.clear();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

FileSendPool::Admission FileSendPool::submit(FileSend send) {
  Core& c = *core_;
  std::lock_guard lock(c.mu);
  if (c.stopping) return Admission::NoThread;
  auto [it, fresh] = c.peers.try_emplace(send.peer());
  Core::PeerQueue& q = it->second;
  if (fresh) q.id = send.peer();
  const auto refuse = [&](Admission why) {
    if (fresh) c.peers.erase(it);
    return why;
  };
  if (q.waiting.size() + q.running >= c.bounds.per_peer) return refuse(Admission::PeerFull);
  if (c.held >= c.bounds.total) return refuse(Admission::PoolFull);
  q.waiting.push_back(std::move(send));
  ++c.waiting;
  ++c.held;
  if (!q.in_ring) {
    c.ring.push_back(&q);
    q.in_ring = true;
  }
  // Every waiting send has an idle thread of its own to take it, or a busy
  // one takes it when its turn is over.
  if (c.idle >= c.waiting || c.threads.size() >= c.bounds.workers) {
    c.work.notify_one();
    return Admission::Queued;
  }
  try {
    const std::size_t index = c.threads.size();
    c.threads.emplace_back([core = core_, index] {
      ::pthread_setname_np(::pthread_self(), "pondrel-fsend");
      core->serve(index);
    });
  } catch (const std::system_error&) {
    if (!c.threads.empty()) return Admission::Queued;
    // Nothing would ever run it: taken back out, unrun.
    q.waiting.pop_back();
    --c.waiting;
    --c.held;
    if (q.waiting.empty()) {
      std::erase(c.ring, &q);
      q.in_ring = false;
    }
    c.forget_if_idle(q);
    return Admission::NoThread;
  }
  return Admission::Queued;
}

std::size_t FileSendPool::drop_peer(const PeerId& peer) {
  std::vector<FileSend> dropped;
  {
    std::lock_guard lock(core_->mu);
    std::vector<Core::PeerQueue*> queues;
    for (auto& [id, q] : core_->peers)
      if (same_link(id, peer)) queues.push_back(&q);
    for (Core::PeerQueue* q : queues) {
      for (auto& s : q->waiting) dropped.push_back(std::move(s));
      core_->waiting -= q->waiting.size();
      core_->held -= q->waiting.size();
      q->waiting.clear();
      if (q->in_ring) {
        std::erase(core_->ring, q);
        q->in_ring = false;
      }
      core_->forget_if_idle(*q);
    }
  }
  for (auto& s : dropped) s.abandon();
  return dropped.size();
}

std::size_t FileSendPool::held() const {
  std::lock_guard lock(core_->mu);
  return core_->held;
}

std::size_t FileSendPool::held(const PeerId& peer) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->peers.find(peer);
  return it == core_->peers.end() ? 0 : it->second.waiting.size() + it->second.running;
}

std::size_t FileSendPool::threads() const {
  std::lock_guard lock(core_->mu);
  return core_->threads.size();
}

}  // namespace pondrel::clipboard_engine
