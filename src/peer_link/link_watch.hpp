#pragma once
// The time limits of one connection's socket, kept by one timer: how long
// the read in progress may wait for a frame and how long the write in
// progress may take. Setting a limit is a plain store; the timer wakes at
// the earliest limit it knows of, or after the shortest limit any step can
// have, and sleeps on when a limit moved meanwhile. A busy link therefore
// costs no timer work per frame, and an idle one wakes the watch about once
// per limit. A limit that passes cancels the socket's operations; the side
// that was waiting asks the watch why.
//
// The watch also ends the link's waits for the stop signal and when the
// peer's entry leaves the table (end_for, from any thread). Everything else
// runs on the connection's strand, the executor the watch is made with.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "crypto/key.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/link_io.hpp"
#include "wire/frame.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

class LinkWatch : public std::enable_shared_from_this<LinkWatch> {
 public:
  using steady = std::chrono::steady_clock;
  // Why the link's reading is to end; None while it goes on.
  enum class Ending { None, ReadLimit, Stopped, LeftTable };
  // Asked on the strand when the read limit has passed: a new limit to go on
  // reading, or none to give up.
  using ReadLimitPassed = std::function<std::optional<steady::time_point>()>;

  // shortest: the shortest limit that read_by or write_by is ever given.
  LinkWatch(asio::any_io_executor strand, SocketPtr socket, steady::duration shortest, ReadLimitPassed on_read_limit);

  // Starts the watch's task on the strand.
  void start();
  // Ends it; nothing is cancelled after this.
  void close();

  void read_by(steady::time_point limit) { read_by_ = limit; }
  void read_done() { read_by_.reset(); }
  void write_by(steady::time_point limit) { write_by_ = limit; }
  // Whether the write just finished had passed its limit (and was cut).
  bool write_done();
  // Whether some write passed its limit: a read it cut short may go on.
  bool write_was_cut() const { return write_cut_; }

  Ending ending() const { return ending_; }
  // From any thread: the link's waits end for this reason (the first one
  // given stands).
  void end_for(Ending why);

 private:
  asio::awaitable<void> run();
  void cut();

  asio::any_io_executor strand_;
  SocketPtr socket_;
  steady::duration shortest_;
  ReadLimitPassed on_read_limit_;
  asio::steady_timer timer_;
  std::optional<steady::time_point> read_by_;
  std::optional<steady::time_point> write_by_;
  bool write_cut_ = false;
  bool write_cut_now_ = false;
  bool closed_ = false;
  Ending ending_ = Ending::None;
};

// One frame written under the watch's write limit; a write past the limit
// fails as "timed out" with timeout_text. m must live until the write ends.
asio::awaitable<Result<wire::FrameInfo>> write_frame_watched(std::shared_ptr<SocketLink> link, crypto::Key key,
                                                             std::shared_ptr<LinkWatch> watch, const wire::Message& m,
                                                             std::chrono::milliseconds limit,
                                                             std::string timeout_text);

// Several frames in one write under the watch's write limit (see
// write_encrypted_frames); past the limit the error is "timed out" with
// timeout_text. The messages must live until the write ends.
asio::awaitable<FramesWritten> write_frames_watched(std::shared_ptr<SocketLink> link, crypto::Key key,
                                                    std::shared_ptr<LinkWatch> watch,
                                                    std::span<const wire::Message> messages,
                                                    std::chrono::milliseconds limit, std::string timeout_text,
                                                    std::vector<std::uint8_t>& bytes);

}  // namespace pondrel::peer_link
