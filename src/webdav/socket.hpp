#pragma once
// The blocking TCP steps of one connection: reads that wait at most a
// given time, whole writes under the socket's send time-out (which a write
// may also give up on its caller's word), and a close that lets the client
// read the answer before the socket goes.
//
// What a caller may rely on: a Socket owns its descriptor and closes it
// once; writes never raise SIGPIPE; a client that went away shows as an
// error for which is_client_abort holds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::webdav {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  void set_nodelay();
  void set_send_timeout(std::chrono::milliseconds timeout);
  // 0 at the end of input; TimedOut when nothing came within `timeout`.
  Result<std::size_t> read_some(std::span<char> buffer, std::chrono::milliseconds timeout);
  Result<void> write_all(std::string_view bytes);
  // The same, but given up ("send: given up", Interrupted) as soon as
  // `give_up` says so, looked at least every kGiveUpCheck while the client
  // takes nothing: a write to a slow reader need not outlast what it
  // serves.
  Result<void> write_all(std::string_view bytes, const std::function<bool()>& give_up);
  // Stops sending, then reads and drops what the client still sends (at
  // most `limit` bytes, for at most `wait`) so that closing does not reset
  // the connection under an answer the client has not read yet.
  void finish_and_drain(std::uint64_t limit, std::chrono::milliseconds wait);

 private:
  int fd_;
  std::optional<std::chrono::milliseconds> send_timeout_;
};

inline constexpr std::chrono::milliseconds kGiveUpCheck{250};

// Connection reset or aborted, broken pipe, not connected, unexpected end.
bool is_client_abort(const Error& error);

}  // namespace pondrel::webdav
