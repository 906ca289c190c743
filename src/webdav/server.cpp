#include "webdav/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/switches.hpp"
#include "webdav/connection_slots.hpp"
#include "webdav/propfind_xml.hpp"
#include "webdav/request_head.hpp"
#include "webdav/response.hpp"

namespace pondrel::webdav {

namespace {

const log::Logger kServerLog("pondrel::clipboard");

constexpr int kListenBacklog = SOMAXCONN;
constexpr std::size_t kReadChunk = 8 * 1024;
// A connection thread that finds no next connection for this long ends.
constexpr auto kIdleWorkerKeep = std::chrono::seconds(10);

}  // namespace

struct Accepted {
  int fd = -1;
  ConnectionSlots::Id id = 0;
};

struct WebDavServer::Shared {
  Shared(SharedTable t, ServerConfig c)
      : table(std::move(t)),
        config(std::move(c)),
        slots(config.limits.max_connections, config.limits.give_way_after) {}
  ~Shared() {
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  SharedTable table;
  ServerConfig config;
  int listen_fd = -1;
  // Wakes the accept thread when the server stops, or when a connection
  // ends while a newcomer waits for its place: it waits on this and the
  // listening socket at once.
  int wake_read = -1;
  int wake_write = -1;
  std::mutex mutex;
  std::condition_variable changed;
  ConnectionSlots slots;     // guarded by mutex
  bool stopping = false;     // guarded by mutex
  bool accept_done = false;  // guarded by mutex
  // Set while the accept thread waits for a place rather than on the
  // listening socket: only then must an ending connection wake it. Else the
  // next newcomer wakes it, and a folder read as one connection per file
  // costs the accept thread no extra wake per file.
  bool newcomer_waits = false;  // guarded by mutex
  // Accepted sockets handed to connection threads that wait for one; `idle`
  // counts the waiting threads that no socket in `handed` is meant for yet.
  std::condition_variable work;
  std::deque<Accepted> handed;  // guarded by mutex
  std::size_t idle = 0;         // guarded by mutex

  void wake_accept() const {
    const char byte = 1;
    (void)!::write(wake_write, &byte, 1);  // a full pipe already wakes it
  }
};

namespace {

using Shared = WebDavServer::Shared;

bool ranges_enabled(const ServerConfig& config) {
  if (config.ranges_enabled) return *config.ranges_enabled;
  return !switches::env_switch("PONDREL_DISABLE_MAC_WEBDAV_RANGE", false);
}

void answer(Socket& socket, std::string_view status, const Headers& headers = {}, std::string_view body = {}) {
  (void)socket.write_all(format_response(status, headers, body));
}

// Reads the head, and nothing past it that the caller needs: what follows
// in `buffer` is the start of the body.
struct HeadRead {
  std::string bytes;
  std::size_t head_end = 0;
};

enum class HeadProblem { Closed, TooLarge, TimedOut, Failed };

using Deadline = std::chrono::steady_clock::time_point;

std::chrono::milliseconds left_until(Deadline deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

expected<HeadRead, HeadProblem> read_head(Socket& socket, const ServerLimits& limits, Deadline deadline) {
  HeadRead out;
  char chunk[kReadChunk];
  for (;;) {
    const auto left = left_until(deadline);
    if (left.count() <= 0) return unexpected(HeadProblem::TimedOut);
    auto n = socket.read_some(chunk, left);
    if (!n) return unexpected(n.error().kind == ErrorKind::TimedOut ? HeadProblem::TimedOut : HeadProblem::Failed);
    if (*n == 0) {
      if (out.bytes.empty()) return unexpected(HeadProblem::Closed);
      out.head_end = out.bytes.size();  // a head cut short is read as it stands
      return out;
    }
    const std::size_t scan_from = out.bytes.size() >= 3 ? out.bytes.size() - 3 : 0;
    out.bytes.append(chunk, *n);
    if (auto end = find_head_end(std::string_view(out.bytes).substr(scan_from))) {
      out.head_end = scan_from + *end;
      if (out.head_end > limits.head_limit) return unexpected(HeadProblem::TooLarge);
      return out;
    }
    if (out.bytes.size() > limits.head_limit) return unexpected(HeadProblem::TooLarge);
  }
}

// Reads and drops the body the head announced; false when it is larger
// than the limit or does not arrive in time.
bool drop_body(Socket& socket, std::uint64_t already, const RequestHead& head, const ServerLimits& limits,
               Deadline deadline) {
  if (head.content_length > limits.body_limit) return false;
  std::uint64_t left = head.content_length > already ? head.content_length - already : 0;
  char chunk[kReadChunk];
  while (left > 0) {
    const auto time_left = left_until(deadline);
    if (time_left.count() <= 0) return false;
    auto n = socket.read_some({chunk, std::min<std::uint64_t>(left, sizeof chunk)}, time_left);
    if (!n || *n == 0) return false;
    left -= *n;
  }
  return true;
}

Result<void> answer_propfind(Socket& socket, FileTable& table, const std::string& key, const RequestHead& head,
                             std::string_view prefix) {
  std::string body;
  {
    std::lock_guard lock(table.mutex);
    body = propfind_body(table.entries, key, head.depth, prefix);
  }
  return socket.write_all(
      format_response(kStatusMultiStatus, {{"Content-Type", "application/xml; charset=\"utf-8\""}}, body));
}

Result<void> answer_head(Socket& socket, FileTable& table, const std::string& key) {
  SharedEntry entry;
  {
    std::lock_guard lock(table.mutex);
    if (auto it = table.entries.find(key); it != table.entries.end() && it->second->kind == EntryKind::File)
      entry = it->second;
  }
  if (!entry) return socket.write_all(format_response(kStatusNotFound, {}, ""));
  return socket.write_all(format_response(kStatusOk,
                                          {{"Content-Type", std::string(kOctetStream)},
                                           {"Content-Length", std::to_string(entry->size)},
                                           {"Accept-Ranges", "bytes"},
                                           {"Last-Modified", std::string(kFixedModifiedDate)},
                                           {"ETag", webdav_etag(*entry)}},
                                          ""));
}

// The connection's request is in (or refused): from here it is answered and
// no newcomer takes its place. False when one already did.
bool claim(Shared& shared, ConnectionSlots::Id id) {
  std::lock_guard lock(shared.mutex);
  return shared.slots.request_arrived(id);
}

Result<void> handle_webdav_connection(Socket& socket, Shared& shared, ConnectionSlots::Id id) {
  const auto began = std::chrono::steady_clock::now();
  const ServerLimits& limits = shared.config.limits;
  const Deadline deadline = began + limits.request_timeout;
  const auto given_way = [] { return fail(ErrorKind::ConnectionAborted, "closed for a newer connection"); };
  socket.set_nodelay();
  socket.set_send_timeout(limits.send_timeout);
  auto read = read_head(socket, limits, deadline);
  if (!read) {
    switch (read.error()) {
      case HeadProblem::Closed: return {};
      case HeadProblem::TimedOut: return fail(ErrorKind::TimedOut, "request head timed out");
      case HeadProblem::Failed: return fail(ErrorKind::ConnectionReset, "request head could not be read");
      case HeadProblem::TooLarge:
        if (!claim(shared, id)) return given_way();
        answer(socket, kStatusHeadTooLarge);
        socket.finish_and_drain(limits.drain_limit, limits.drain_wait);
        return fail(ErrorKind::InvalidData, "request head too large");
    }
  }
  const std::string_view head_text = std::string_view(read->bytes).substr(0, read->head_end);
  auto head = parse_request_head(head_text, ranges_enabled(shared.config));
  if (!head) {
    if (head.error().kind == ErrorKind::NotFound) return {};
    if (!claim(shared, id)) return given_way();
    answer(socket, kStatusBadRequest);
    socket.finish_and_drain(limits.drain_limit, limits.drain_wait);
    return unexpected(head.error());
  }
  const auto key = key_below_prefix(head->target, shared.config.secret);
  if (head->ignored_range)
    kServerLog.info("[clip:file:webdav] ignoring Finder Range request path={} value={}", key.value_or("-"),
              *head->ignored_range);
  kServerLog.info("[clip:file:webdav] request method={} path={} key={} depth={} range={} range_enabled={} parse_ms={}",
            head->method, key ? *key : std::string("<outside>"), key && !key->empty() ? *key : std::string("None"),
            head->depth, range_debug_text(head->range), !head->ignored_range.has_value() && ranges_enabled(shared.config),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());

  // A chunked body has no length to read ahead; it is dropped after the
  // answer with the rest of what the client sends.
  const bool body_read =
      head->chunked || drop_body(socket, read->bytes.size() - read->head_end, *head, limits, deadline);
  if (!claim(shared, id)) return given_way();
  if (!body_read) {
    answer(socket, kStatusPayloadTooLarge);
    socket.finish_and_drain(limits.drain_limit, limits.drain_wait);
    return fail(ErrorKind::InvalidData, "request body too large or cut short");
  }

  Result<void> outcome;
  if (!key) {
    outcome = socket.write_all(format_response(kStatusNotFound, {}, ""));
  } else if (head->method == "OPTIONS") {
    outcome = socket.write_all(
        format_response(kStatusOk, {{"DAV", "1,2"}, {"Allow", "OPTIONS, PROPFIND, GET, HEAD"}}, ""));
  } else if (head->method == "PROPFIND") {
    outcome = answer_propfind(socket, *shared.table, *key, *head, shared.config.secret);
  } else if (head->method == "HEAD") {
    outcome = answer_head(socket, *shared.table, *key);
  } else if (head->method == "GET") {
    outcome = serve_get(socket, *shared.table, *key, head->range, shared.config.get);
  } else {
    outcome = socket.write_all(format_response(kStatusMethodNotAllowed, {}, ""));
  }
  if (outcome) socket.finish_and_drain(limits.drain_limit, limits.drain_wait);
  return outcome;
}

void serve_one(Shared& shared, Accepted accepted) {
  Socket socket(accepted.fd);
  if (auto r = handle_webdav_connection(socket, shared, accepted.id); !r)
    kServerLog.debug("[clip:file:webdav] connection failed: {}", r.error().text);
  bool newcomer_waits = false;
  {
    // Released before the socket closes: the accept thread shuts a dropped
    // connection's socket down under the lock, never one closed already.
    std::lock_guard lock(shared.mutex);
    shared.slots.release(accepted.id);
    newcomer_waits = shared.newcomer_waits;
    shared.changed.notify_all();
  }
  if (newcomer_waits) shared.wake_accept();
}

// Serves its first connection, then waits a while for the next one: the
// file system reads a folder as one short connection per file, and a
// thread started for each of them costs more than the file's own request.
// Still one thread per connection at any time.
void connection_thread(std::shared_ptr<Shared> shared, Accepted accepted) {
  for (;;) {
    serve_one(*shared, accepted);
    std::unique_lock lock(shared->mutex);
    ++shared->idle;
    shared->work.wait_for(lock, kIdleWorkerKeep, [&] { return !shared->handed.empty() || shared->stopping; });
    if (shared->handed.empty()) {
      --shared->idle;
      return;
    }
    accepted = shared->handed.front();
    shared->handed.pop_front();
  }
}

void drain_wake_pipe(int fd) {
  char sink[64];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
}

// Waits for a newcomer (or, while one must wait for room, for room), then
// accepts it; the listening socket is non-blocking, so a newcomer that left
// again costs one turn of the loop.
void serve_webdav_connections(std::shared_ptr<Shared> shared) {
  bool newcomer_waits = false;
  std::optional<ConnectionSlots::Instant> retry_at;
  for (;;) {
    pollfd fds[2] = {{shared->wake_read, POLLIN, 0},
                     {shared->listen_fd, static_cast<short>(newcomer_waits ? 0 : POLLIN), 0}};
    int timeout_ms = -1;
    if (newcomer_waits && retry_at) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retry_at - std::chrono::steady_clock::now());
      timeout_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }
    if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
      kServerLog.warn("[clip:file:webdav] accept failed: {}", errno_error(errno, "poll").text);
      break;
    }
    if (fds[0].revents != 0) drain_wake_pipe(shared->wake_read);
    ConnectionSlots::Admission admission;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) break;
      if (!newcomer_waits && fds[1].revents == 0) continue;
      admission = shared->slots.make_room(std::chrono::steady_clock::now());
      shared->newcomer_waits = !admission.accept;
      // Shut down under the lock, while its thread cannot have closed it.
      if (admission.dropped) (void)::shutdown(*admission.dropped, SHUT_RDWR);
    }
    newcomer_waits = !admission.accept;
    retry_at = admission.retry_at;
    if (newcomer_waits) continue;
    if (admission.dropped)
      kServerLog.debug("[clip:file:webdav] closing a connection that sent no request for a newer one");
    const int fd = ::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      std::lock_guard lock(shared->mutex);
      if (!shared->stopping) kServerLog.warn("[clip:file:webdav] accept failed: {}", errno_error(errno, "").text);
      break;
    }
    std::unique_lock lock(shared->mutex);
    const Accepted accepted{fd, shared->slots.add(fd, std::chrono::steady_clock::now())};
    if (shared->idle > 0) {
      --shared->idle;
      shared->handed.push_back(accepted);
      shared->work.notify_one();
    } else {
      lock.unlock();
      std::thread(connection_thread, shared, accepted).detach();
    }
  }
  std::lock_guard lock(shared->mutex);
  shared->accept_done = true;
  shared->changed.notify_all();
  shared->work.notify_all();
}

}  // namespace

std::string new_secret_prefix(RandomSource& random) {
  std::uint8_t bytes[16];
  random.fill(bytes);
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Result<std::shared_ptr<WebDavServer>> WebDavServer::start(SharedTable table, ServerConfig config) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return unexpected(errno_error(errno, "socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(errno_error(err, "bind 127.0.0.1:0"));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(errno_error(err, "pipe"));
  }
  auto shared = std::make_shared<Shared>(std::move(table), config);
  shared->listen_fd = fd;
  shared->wake_read = wake[0];
  shared->wake_write = wake[1];
  std::thread(serve_webdav_connections, shared).detach();
  return std::shared_ptr<WebDavServer>(new WebDavServer(shared, ntohs(addr.sin_port), std::move(config)));
}

WebDavServer::~WebDavServer() = default;

std::string WebDavServer::url() const { return fmt::format("http://127.0.0.1:{}/{}/", port_, config_.secret); }

void WebDavServer::stop() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->stopping = true;
  shared_->changed.notify_all();
  shared_->work.notify_all();
  shared_->wake_accept();
  (void)::shutdown(shared_->listen_fd, SHUT_RDWR);
  // Connections that sent nothing yet have nothing to be answered.
  for (int fd : shared_->slots.drop_all_waiting()) (void)::shutdown(fd, SHUT_RDWR);
  shared_->changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return shared_->accept_done && shared_->slots.held() == 0; });
  ::close(shared_->listen_fd);
}

}  // namespace pondrel::webdav
