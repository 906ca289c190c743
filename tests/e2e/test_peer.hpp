#pragma once
// A peer of a real core that is not a pondrel-core process: the core's own
// network stack (runtime, handshake, encrypted frames, outbound queues) in
// the test's process, dialled to a real core on loopback with the share's
// credentials. What it reads goes one of two ways:
// - Wire: every clipboard message is queued for the test, which speaks the
//   file protocol itself and checks what the core sends, byte by byte.
// - Engine: the messages pass the core's incoming dispatch to a clipboard
//   worker and engine wired as the core wires them (start_clipboard without
//   the pasteboard), so a test can call the engine's blocking pieces (the
//   file broker) the way the core's own threads will.
//
// What a test may rely on: nothing is sent but to the dialled core; the
// stack and its threads are gone when the TestPeer is.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_engine/file_broker.hpp"
#include "clipboard_traffic/clipboard_side.hpp"
#include "common/channel.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/net_state.hpp"
#include "wire/incoming.hpp"
#include "wire/message.hpp"

namespace pondrel::e2e {

class TestPeer {
 public:
  enum class Mode { Wire, Engine };
  // `cache_dir` is the engine's cache folder (Engine mode only).
  TestPeer(std::string device_id, const std::string& share, const std::string& password, Mode mode,
           std::filesystem::path cache_dir = {});
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  // Dials the core's listening address; true once the link is up.
  bool dial(const SocketAddr& core);
  // To the dialled core, on its link, as the clipboard router sends.
  void send(const wire::Message& message);
  // To the dialled core, straight onto the link's queue, waiting for room
  // there as long as `limit` (a peer that sends as fast as the core reads,
  // and drops nothing); false when it did not get on.
  bool send_waiting(const wire::Message& message, std::chrono::steady_clock::duration limit);

  // Wire mode: the next clipboard message read from the core within `limit`
  // (others the core sends, such as screens and heartbeats, are skipped).
  std::optional<wire::Message> next(std::chrono::steady_clock::duration limit);
  // Wire mode: the next message of any kind the core delivered (screens,
  // layouts and devices too; never a heartbeat).
  std::optional<wire::Message> next_any(std::chrono::steady_clock::duration limit);
  // The next message for which keep holds, skipping every other.
  template <class Keep>
  std::optional<wire::Message> next_where(std::chrono::steady_clock::duration limit, Keep keep) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return std::nullopt;
      auto m = next_any(until - now);
      if (!m) return std::nullopt;
      if (keep(*m)) return m;
    }
  }
  // The next message of kind T, skipping every other kind.
  template <class T>
  std::optional<T> next_of(std::chrono::steady_clock::duration limit) {
    auto m = next_where(limit, [](const wire::Message& x) { return std::holds_alternative<T>(x); });
    if (!m) return std::nullopt;
    return std::get<T>(std::move(*m));
  }

  // Engine mode: every file of the batches the engine registered, each
  // ready for the broker (its stream, the engine's outbound), by name.
  std::multimap<std::string, std::shared_ptr<clipboard_engine::RemoteFileEntry>> remote_files();

  std::shared_ptr<peer_link::NetState> net;

 private:
  void start_engine(std::filesystem::path cache_dir);

  struct Runtime;
  std::unique_ptr<Runtime> rt_;
  Mode mode_;
  SocketAddr core_{};
  channel::Receiver<wire::IncomingPeerMessage> wire_in_;
  clipboard_traffic::ClipboardSide side_;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace pondrel::e2e
