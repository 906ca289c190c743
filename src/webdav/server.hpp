#pragma once
// The loopback WebDAV server that the volume is mounted from: one accept
// thread, one thread per connection, one request per connection.
//
// What a caller may rely on:
// - Only requests below "/<secret prefix>" are served; anything else gets
//   404. The prefix is 128 random bits from the operating system, and the
//   volume's mount URL is the one place it is handed out.
// - A request head larger than head_limit gets 431, a body whose length is
//   ambiguous 400; a connection that has not sent its whole request within
//   request_timeout is closed; at most max_connections are served at once.
//   When they are all taken, a newcomer takes the place of the connection
//   that has waited longest for its request (once it waited give_way_after),
//   so idle connections never keep a real request waiting; only when every
//   place is answering a request do newcomers wait in the listen queue. A
//   request's body is read (or dropped) before the answer's connection is
//   closed, so the client reads the answer rather than a reset.
// - stop() ends the accept thread and waits for running connections.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/error.hpp"
#include "common/random.hpp"
#include "webdav/file_table.hpp"
#include "webdav/get_transfer.hpp"

namespace pondrel::webdav {

struct ServerLimits {
  std::size_t head_limit = 64 * 1024;
  // For the whole request, head and body, from the connection's start.
  std::chrono::milliseconds request_timeout{5'000};
  std::chrono::milliseconds send_timeout{30'000};
  std::size_t max_connections = 128;
  // How long a connection may wait for its request before a newcomer can
  // take its place on a full server.
  std::chrono::milliseconds give_way_after{250};
  // A body (PROPFIND's XML) is read and dropped up to this size.
  std::uint64_t body_limit = 1024 * 1024;
  // After the answer: how long and how much of what the client still sends
  // is read before the socket closes.
  std::chrono::milliseconds drain_wait{2'000};
  std::uint64_t drain_limit = 2 * 1024 * 1024;
};

struct ServerConfig {
  std::string secret;  // the path prefix, without slashes
  ServerLimits limits;
  GetOptions get;
  // Read on every request unless set: PONDREL_DISABLE_MAC_WEBDAV_RANGE.
  std::optional<bool> ranges_enabled;
};

// 32 lower-case hex digits: 128 bits from `random`.
std::string new_secret_prefix(RandomSource& random = os_random());

class WebDavServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts the accept thread.
  static Result<std::shared_ptr<WebDavServer>> start(SharedTable table, ServerConfig config);
  ~WebDavServer();

  std::uint16_t port() const { return port_; }
  const std::string& secret() const { return config_.secret; }
  // "http://127.0.0.1:<port>/<secret>/": the volume's URL.
  std::string url() const;
  void stop();

  // Used by the connection threads.
  struct Shared;

 private:
  WebDavServer(std::shared_ptr<Shared> shared, std::uint16_t port, ServerConfig config)
      : shared_(std::move(shared)), port_(port), config_(std::move(config)) {}
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  ServerConfig config_;
};

}  // namespace pondrel::webdav
