#include "peer_link/link_watch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "peer_link/frame_io.hpp"

namespace pondrel::peer_link {

LinkWatch::LinkWatch(asio::any_io_executor strand, SocketPtr socket, steady::duration shortest,
                     ReadLimitPassed on_read_limit)
    : strand_(strand),
      socket_(std::move(socket)),
      shortest_(shortest),
      on_read_limit_(std::move(on_read_limit)),
      timer_(strand) {}

void LinkWatch::start() { asio::co_spawn(strand_, [self = shared_from_this()] { return self->run(); }, asio::detached); }

void LinkWatch::close() {
  closed_ = true;
  on_read_limit_ = nullptr;
  timer_.cancel();
}

bool LinkWatch::write_done() {
  write_by_.reset();
  return std::exchange(write_cut_now_, false);
}

void LinkWatch::end_for(Ending why) {
  asio::post(strand_, [weak = weak_from_this(), why] {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    if (self->ending_ == Ending::None) self->ending_ = why;
    self->cut();
  });
}

void LinkWatch::cut() {
  std::error_code ignored;
  socket_->cancel(ignored);
}

asio::awaitable<void> LinkWatch::run() {
  while (!closed_) {
    // Any limit set from now on lies at least `shortest` ahead, so waking
    // no later than that never misses one.
    auto wake = steady::now() + shortest_;
    if (read_by_ && *read_by_ < wake) wake = *read_by_;
    if (write_by_ && *write_by_ < wake) wake = *write_by_;
    timer_.expires_at(wake);
    co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (closed_) co_return;
    const auto now = steady::now();
    bool cut_socket = false;
    if (write_by_ && now >= *write_by_) {
      write_by_.reset();
      write_cut_ = write_cut_now_ = true;
      cut_socket = true;
    }
    if (read_by_ && now >= *read_by_ && ending_ == Ending::None) {
      read_by_ = on_read_limit_ ? on_read_limit_() : std::nullopt;
      if (!read_by_) {
        ending_ = Ending::ReadLimit;
        cut_socket = true;
      }
    }
    if (cut_socket) cut();
  }
}

asio::awaitable<Result<wire::FrameInfo>> write_frame_watched(std::shared_ptr<SocketLink> link, crypto::Key key,
                                                             std::shared_ptr<LinkWatch> watch, const wire::Message& m,
                                                             std::chrono::milliseconds limit,
                                                             std::string timeout_text) {
  watch->write_by(LinkWatch::steady::now() + limit);
  auto r = co_await write_encrypted_frame(*link->socket, link->writer, key, m);
  if (watch->write_done()) co_return fail(ErrorKind::TimedOut, std::move(timeout_text));
  if (!r) co_return unexpected(r.error());
  co_return link->writer.last_frame();
}

asio::awaitable<FramesWritten> write_frames_watched(std::shared_ptr<SocketLink> link, crypto::Key key,
                                                    std::shared_ptr<LinkWatch> watch,
                                                    std::span<const wire::Message> messages,
                                                    std::chrono::milliseconds limit, std::string timeout_text,
                                                    std::vector<std::uint8_t>& bytes) {
  watch->write_by(LinkWatch::steady::now() + limit);
  auto r = co_await write_encrypted_frames(*link->socket, link->writer, key, messages, bytes);
  if (watch->write_done()) r.error = Error{ErrorKind::TimedOut, std::move(timeout_text)};
  co_return r;
}

}  // namespace pondrel::peer_link
