#pragma once
// A shortcut past a connection's writer for input from a plain thread. A
// move that travels through the outbound queue costs a wake of the writer's
// task; when the writer is parked with nothing of its own to send and the
// queue is empty, nothing could go ahead of the message anyway, so the
// calling thread seals it and hands it to the socket itself.
//
// What a caller may rely on: the writer owns the stream whenever it is not
// parked (it shuts the way before it touches the frame writer or the
// socket), so frames never interleave and their counters stay in order. A
// frame the socket takes only in part, or not at all, is left whole to the
// writer, which sends the rest before anything else, under its own time
// limit; so a message the way accepted is never dropped or reordered.
// Frames written this way are not traced: with the network trace on, every
// message takes the queue, so each step keeps its trace line.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "crypto/key.hpp"
#include "peer_link/link_io.hpp"
#include "peer_link/outbound_queue.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

class LinkWatch;

class DirectWrite {
 public:
  // wake_writer cuts the parked writer's wait short (the queue's nudge).
  DirectWrite(std::shared_ptr<SocketLink> link, crypto::Key key, std::shared_ptr<LinkWatch> watch,
              std::function<void()> wake_writer);

  enum class Outcome {
    Written,  // the whole frame is on the socket
    Handed,   // sealed, and its rest left to the writer, which was woken
    Shut,     // nothing done: the message takes the queue
  };
  // From any thread. `queue` is the connection's outbound queue: anything
  // in it goes first, and so does anything the writer took from it since it
  // parked, so the way is shut then.
  Outcome try_write(const wire::Message& m, const OutboundSender& queue);

  // The writer's side, on the connection's strand. open() just before it
  // parks with nothing pending, with its queue's taken_count() then; shut()
  // as soon as it wakes, telling whether bytes were left for it, which
  // write_rest() then sends first.
  void open(std::uint64_t queue_taken);
  bool shut();
  asio::awaitable<Result<void>> write_rest(std::chrono::milliseconds limit, std::string timeout_text);
  // For good: the link is ending (before its socket closes).
  void close();

 private:
  std::shared_ptr<SocketLink> link_;
  crypto::Key key_;
  std::shared_ptr<LinkWatch> watch_;
  std::function<void()> wake_writer_;
  std::mutex mu_;
  bool open_ = false;
  bool closed_ = false;
  // A message the writer takes between waking and shut() is in its hands,
  // neither queued nor sent: the way stays shut once anything was taken.
  std::uint64_t queue_taken_ = 0;
  std::vector<std::uint8_t> frame_;  // the frame being written
  std::vector<std::uint8_t> rest_;   // left to the writer
};

}  // namespace pondrel::peer_link
