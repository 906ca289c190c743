#include "peer_link/direct_write.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>

#include <cerrno>

#include "peer_link/frame_io.hpp"
#include "peer_link/link_watch.hpp"
#include "wire/frame.hpp"

namespace pondrel::peer_link {

DirectWrite::DirectWrite(std::shared_ptr<SocketLink> link, crypto::Key key, std::shared_ptr<LinkWatch> watch,
                         std::function<void()> wake_writer)
    : link_(std::move(link)), key_(key), watch_(std::move(watch)), wake_writer_(std::move(wake_writer)) {}

DirectWrite::Outcome DirectWrite::try_write(const wire::Message& m, const OutboundSender& queue) {
  std::unique_lock lock(mu_);
  if (!open_ || closed_ || !queue.quiet_since(queue_taken_)) return Outcome::Shut;
  frame_.clear();
  // A message that cannot be sealed takes the queue, where the writer meets
  // the same failure as it always has.
  if (!wire::write_encrypted_frame(link_->writer, key_, m, frame_)) return Outcome::Shut;
  std::size_t sent = 0;
  while (sent < frame_.size()) {
    const ssize_t n = ::send(link_->socket->native_handle(), frame_.data() + sent, frame_.size() - sent,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full or failing: the writer sends the rest, or meets the error itself.
    break;
  }
  if (sent == frame_.size()) return Outcome::Written;
  rest_.assign(frame_.begin() + static_cast<std::ptrdiff_t>(sent), frame_.end());
  open_ = false;
  lock.unlock();
  if (wake_writer_) wake_writer_();
  return Outcome::Handed;
}

void DirectWrite::open(std::uint64_t queue_taken) {
  std::lock_guard lock(mu_);
  queue_taken_ = queue_taken;
  if (!closed_ && rest_.empty()) open_ = true;
}

bool DirectWrite::shut() {
  std::lock_guard lock(mu_);
  open_ = false;
  return !rest_.empty();
}

asio::awaitable<Result<void>> DirectWrite::write_rest(std::chrono::milliseconds limit, std::string timeout_text) {
  std::vector<std::uint8_t> rest;
  {
    std::lock_guard lock(mu_);
    rest.swap(rest_);
  }
  if (rest.empty()) co_return Result<void>{};
  watch_->write_by(LinkWatch::steady::now() + limit);
  std::error_code ec;
  co_await asio::async_write(*link_->socket, asio::buffer(rest), asio::redirect_error(asio::use_awaitable, ec));
  if (watch_->write_done()) co_return fail(ErrorKind::TimedOut, std::move(timeout_text));
  if (ec) co_return unexpected(connection_error(ec));
  co_return Result<void>{};
}

void DirectWrite::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  open_ = false;
}

}  // namespace pondrel::peer_link
