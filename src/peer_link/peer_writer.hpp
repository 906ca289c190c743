#pragma once
// The writer of one authenticated connection: drains its outbound queue,
// sends by class with pointer moves merged, a Heartbeat every period, and
// every write bounded in time. It is the only writer of the stream once
// started.
#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <span>

#include "common/cancel_signal.hpp"
#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/clipboard_activity.hpp"
#include "peer_link/direct_write.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/link_timings.hpp"
#include "peer_link/outbound_queue.hpp"
#include "wire/frame.hpp"

namespace pondrel::peer_link {

// Writes one frame within limit; a time-out is an error of kind TimedOut.
// Gives the facts of the frame written.
using WriteFrame = std::function<asio::awaitable<Result<wire::FrameInfo>>(const wire::Message&, std::chrono::milliseconds limit)>;

// Writes several frames with one write, all within limit (see
// write_encrypted_frames for what comes back).
using WriteFrames =
    std::function<asio::awaitable<FramesWritten>(std::span<const wire::Message>, std::chrono::milliseconds limit)>;

struct WriterInputs {
  SocketAddr addr;  // canonical peer address, for traces
  OutboundReceiver queue;
  WriteFrame write;
  CancelSignal stop;
  std::shared_ptr<ClipboardActivity> clipboard;
  LinkTimings timings;
  QosTimes* qos = &process_qos();
  // Opened while the writer is parked with nothing pending; none: every
  // message takes the queue.
  std::shared_ptr<DirectWrite> direct = nullptr;
  // None: every message is a write of its own.
  WriteFrames write_run = nullptr;
};

// Runs until stop, a closed and drained queue, or a failed write.
asio::awaitable<void> run_peer_writer(WriterInputs in);

}  // namespace pondrel::peer_link
