#include "e2e/peer_floods.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "clipboard/ids.hpp"
#include "wire/message.hpp"

namespace pondrel::e2e {

namespace {

// A non-blocking connect from `source` to 127.0.0.1:port; -1 when the
// socket could not even be made.
int open_from(const std::string& source, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::size_t stalling_size() {
  auto largest = [](const char* file) {
    std::size_t low = 0, initial = 0, most = 0;
    std::ifstream(file) >> low >> initial >> most;
    return most;
  };
  return 24 * 1024 * 1024 + largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
}

std::string linked_address(const Core& core, const std::string& device) {
  const std::string log = core.log();
  const auto linked = log.find(" (" + device + ", ");
  if (linked == std::string::npos) return {};
  const auto from = log.rfind("Peer ", linked) + 5;
  return log.substr(from, linked - from);
}

SilentConnections::SilentConnections(std::uint16_t port, std::vector<std::string> sources, int per_source)
    : thread_([this, port, sources = std::move(sources), per_source] { run(port, sources, per_source); }) {}

SilentConnections::~SilentConnections() {
  stop_ = true;
  thread_.join();
}

void SilentConnections::run(std::uint16_t port, std::vector<std::string> sources, int per_source) {
  struct Conn {
    std::string source;
    int fd = -1;
    bool up = false;
  };
  std::vector<Conn> conns;
  for (const auto& s : sources)
    for (int i = 0; i < per_source; ++i) conns.push_back({s});
  std::vector<pollfd> fds(conns.size());
  char sink[4096];
  auto drop = [](Conn& c) {
    ::close(c.fd);
    c.fd = -1;
    c.up = false;
  };
  while (!stop_) {
    for (std::size_t i = 0; i < conns.size(); ++i) {
      auto& c = conns[i];
      if (c.fd < 0 && (c.fd = open_from(c.source, port)) >= 0) ++opened_;
      fds[i] = pollfd{c.fd, static_cast<short>(POLLIN | (c.up ? 0 : POLLOUT)), 0};
    }
    ::poll(fds.data(), fds.size(), 20);
    std::size_t up = 0;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      auto& c = conns[i];
      const short ev = fds[i].revents;
      if (c.fd < 0) continue;
      if (ev & (POLLERR | POLLHUP)) {
        drop(c);
        continue;
      }
      if ((ev & POLLOUT) && !c.up) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          drop(c);
          continue;
        }
        c.up = true;
      }
      if (ev & POLLIN) {
        // What the core says (its hello) is read and ignored; its close
        // ends the connection, which opens again on the next round.
        const ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          drop(c);
          continue;
        }
      }
      if (c.up) ++up;
    }
    connected_ = up;
  }
  for (auto& c : conns)
    if (c.fd >= 0) ::close(c.fd);
}

PasteboardHold::PasteboardHold(const Machine& m) {
  const auto dir = m.desk / "pasteboard";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  fd_ = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
}

void PasteboardHold::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing lets go of the lock
  fd_ = -1;
}

ClipboardFlood::ClipboardFlood(const SocketAddr& core, const std::string& share, const std::string& password,
                               std::size_t texts)
    : peer_("flood-peer", share, password, TestPeer::Mode::Wire) {
  started_ = peer_.dial(core);
  if (!started_) return;
  thread_ = std::thread([this, texts] {
    for (std::size_t i = 0; i < texts && !stop_; ++i) {
      peer_.send(wire::ClipText{"flood text " + std::to_string(i)});
      ++sent_;
    }
    done_ = true;
  });
}

void ClipboardFlood::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

FileRequestFlood::FileRequestFlood(const SocketAddr& core, const std::string& share, const std::string& password,
                                   const std::string& device_id) {
  peer_.emplace(device_id, share, password, TestPeer::Mode::Wire);
  started_ = peer_->dial(core);
  if (!started_) return;
  reader_ = std::thread([this] {
    while (!stop_) {
      auto m = peer_->next(std::chrono::milliseconds(50));
      if (!m) continue;
      if (auto* c = std::get_if<wire::ClipFileChunk>(&*m)) bytes_ += c->data.size();
      if (auto* o = std::get_if<wire::ClipFilesOffer>(&*m)) {
        std::lock_guard lock(mutex_);
        offer_ = std::move(*o);
      }
    }
  });
}

std::optional<wire::ClipFilesOffer> FileRequestFlood::offer(std::chrono::milliseconds limit) {
  std::optional<wire::ClipFilesOffer> got;
  wait_until(
      [&] {
        std::lock_guard lock(mutex_);
        got = offer_;
        return got.has_value();
      },
      limit);
  return got;
}

bool FileRequestFlood::request(std::uint64_t batch_id, std::optional<std::uint64_t> file_id, std::size_t count,
                               const std::function<std::size_t()>& received) {
  // Well within the 128 places of a link's outbound queue.
  constexpr std::size_t kRound = 100;
  const std::size_t before = received ? received() : 0;
  for (std::size_t sent = 0; sent < count;) {
    const std::size_t round = received ? std::min(kRound, count - sent) : count;
    for (std::size_t i = 0; i < round; ++i)
      peer_->send(wire::ClipFilesRequest{batch_id, ids_.next(), file_id, 0});
    sent += round;
    if (received && !wait_until([&] { return received() >= before + sent; })) return false;
  }
  return true;
}

void FileRequestFlood::leave() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  peer_.reset();
}

}  // namespace pondrel::e2e
