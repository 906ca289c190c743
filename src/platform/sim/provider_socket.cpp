#include "platform/sim/provider_socket.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sim/process_desk.hpp"

namespace pondrel::platform::sim {

namespace {

namespace fs = std::filesystem;

// A reader waits at most this long for a provider: longer than any provider
// of the core blocks (four image reads of 15 s each).
constexpr int kReaderWaitSeconds = 300;
constexpr std::size_t kMaxLine = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// In the temporary folder rather than the desk's, which a test may change
// or remove while this process lives; named by the process, so a reader
// that finds it gone knows the writer is.
std::string choose_socket_path() {
  return (fs::temp_directory_path() / ("pondrel-pasteboard-" + std::to_string(::getpid()) + ".sock")).string();
}

// The socket's name goes with the process that served it. Only that
// process removes it: a child forked from it inherits the record but
// serves nothing.
void remove_provider_socket() {
  auto& s = process_desk().provider_socket;
  // A thread that holds the lock is starting the server; it has not
  // named a socket yet.
  std::unique_lock lock(s.mutex, std::try_to_lock);
  if (lock && s.path && s.owner == ::getpid()) ::unlink(s.path->c_str());
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < kMaxLine) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

std::optional<ProvideRequest> parse_request(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    ProvideRequest r;
    r.change_count = j.at("change_count").get<std::int64_t>();
    r.item = j.at("item").get<std::size_t>();
    r.type = j.at("type").get<std::string>();
    if (j.contains("paste_location")) r.paste_location = j.at("paste_location").get<std::string>();
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void answer(int fd, const ProvideHandler& handler) {
  Fd conn(fd);
  auto line = read_line(fd);
  if (!line) return;
  auto request = parse_request(*line);
  const bool provided = request && handler(*request);
  (void)write_all(fd, provided ? "ok\n" : "none\n");
}

void accept_loop(int listener, ProvideHandler handler) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    try {
      std::thread(answer, fd, handler).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
}

}  // namespace

Result<std::string> serve_provider_socket(ProvideHandler handler) {
  auto& s = process_desk().provider_socket;
  std::lock_guard lock(s.mutex);
  if (s.path) return *s.path;
  const std::string path = choose_socket_path();
  const auto addr = socket_address(path);
  if (!addr) return fail(ErrorKind::InvalidInput, "provider socket path too long: " + path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(errno_error(errno, "provider socket"));
  ::unlink(path.c_str());  // this process's own name, left by an earlier process of the same id
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(errno_error(err, "bind provider socket " + path));
  }
  try {
    std::thread(accept_loop, fd, std::move(handler)).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return fail(ErrorKind::Other, "cannot start the provider socket thread");
  }
  s.path = path;
  s.owner = ::getpid();
  // At a normal exit, and at a quick one, which the core takes to end
  // without static destructors.
  std::atexit(remove_provider_socket);
  std::at_quick_exit(remove_provider_socket);
  return path;
}

bool request_provided_data(const std::string& socket_path, const ProvideRequest& request) {
  const auto addr = socket_address(socket_path);
  if (!addr) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  timeval wait{kReaderWaitSeconds, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return false;
  nlohmann::json j = {{"change_count", request.change_count}, {"item", request.item}, {"type", request.type}};
  if (request.paste_location) j["paste_location"] = *request.paste_location;
  if (!write_all(fd.get(), j.dump() + "\n")) return false;
  auto reply = read_line(fd.get());
  return reply && *reply == "ok";
}

}  // namespace pondrel::platform::sim
