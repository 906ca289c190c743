#pragma once
// Traffic that anyone who reaches a core, or any peer of it, can send at
// will, for the tests and benchmarks that check a core holds up under it:
// - SilentConnections: connections from chosen loopback addresses that never
//   send a byte, each opened again as soon as the core closes it.
// - PasteboardHold: an exclusive hold on a desk's pasteboard, as an
//   application in the middle of a write has it; the core's clipboard worker
//   stalls at its next pasteboard access until the hold is let go.
// - ClipboardFlood: a wire-speaking peer dialled to a core that sends it
//   texts, from a thread of its own, until all are sent or it is stopped.
// - FileRequestFlood: a wire-speaking peer dialled to a core that asks for
//   one offered file again and again, each time under a transfer of its own,
//   and reads everything the core sends it as fast as it comes (a peer that
//   keeps up, so what it costs the core is its requests, not a stalled link).
// Each stops what it started when it goes. And for a peer that stops
// reading: how much it must ask for to fill everything on its way, and
// where the core sends to it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/ids.hpp"
#include "common/random.hpp"
#include "common/socket_addr.hpp"
#include "e2e/cores.hpp"
#include "e2e/harness.hpp"
#include "e2e/test_peer.hpp"

namespace pondrel::e2e {

// More than a peer's queue, the socket buffers the system may grow for its
// link (both ends) and what the core keeps for it: a text or file the peer
// asks for and stops reading fills them all, whatever the system's settings.
std::size_t stalling_size();
// Where the core sends to the peer with that device id, from its line of
// the link; empty when there is none.
std::string linked_address(const Core& core, const std::string& device);

class SilentConnections {
 public:
  // `per_source` connections from each source address to 127.0.0.1:port.
  SilentConnections(std::uint16_t port, std::vector<std::string> sources, int per_source);
  ~SilentConnections();
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;

  // Established right now.
  std::size_t connected() const { return connected_.load(); }
  // Opened so far, reopenings included.
  std::size_t opened() const { return opened_.load(); }

 private:
  void run(std::uint16_t port, std::vector<std::string> sources, int per_source);

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connected_{0};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

class PasteboardHold {
 public:
  explicit PasteboardHold(const Machine& m);
  ~PasteboardHold() { release(); }
  PasteboardHold(const PasteboardHold&) = delete;
  PasteboardHold& operator=(const PasteboardHold&) = delete;
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

class ClipboardFlood {
 public:
  ClipboardFlood(const SocketAddr& core, const std::string& share, const std::string& password, std::size_t texts);
  ~ClipboardFlood() { stop(); }
  ClipboardFlood(const ClipboardFlood&) = delete;
  ClipboardFlood& operator=(const ClipboardFlood&) = delete;

  // Whether the flooding peer's link came up (and the texts are on their way).
  bool started() const { return started_; }
  std::size_t sent() const { return sent_.load(); }
  bool done() const { return done_.load(); }
  // No more texts; waits for the send in progress, which waits for room on
  // the link while the core reads nothing.
  void stop();

 private:
  TestPeer peer_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

class FileRequestFlood {
 public:
  FileRequestFlood(const SocketAddr& core, const std::string& share, const std::string& password,
                   const std::string& device_id = "flood-files");
  ~FileRequestFlood() { leave(); }
  FileRequestFlood(const FileRequestFlood&) = delete;
  FileRequestFlood& operator=(const FileRequestFlood&) = delete;

  bool started() const { return started_; }
  // The last file offer the core broadcast, once one came within `limit`.
  std::optional<wire::ClipFilesOffer> offer(std::chrono::milliseconds limit = kDeadline);
  // `count` requests for the file (or the whole batch), each under a fresh
  // transfer id. With `received` (how many requests the core has taken so
  // far), they go in rounds smaller than this peer's own outbound queue,
  // each once the core took the last: a busy core that reads the link late
  // then never makes this peer drop requests of its own. False when the
  // core stopped taking them.
  bool request(std::uint64_t batch_id, std::optional<std::uint64_t> file_id, std::size_t count,
               const std::function<std::size_t()>& received = {});
  // File bytes read so far.
  std::uint64_t bytes() const { return bytes_.load(); }
  // The peer goes: its link ends.
  void leave();

 private:
  std::optional<TestPeer> peer_;
  clipboard::IdMaker ids_{os_random()};  // the transfer ids of its requests
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex mutex_;
  std::optional<wire::ClipFilesOffer> offer_;  // guarded by mutex_
  std::thread reader_;
};

}  // namespace pondrel::e2e
