// The floor a folder paste through the volume is held against: the least
// work its shape asks for, and nothing above it. Each file is read as the
// reading program reads it from the volume: a new loopback connection to
// B's server, one GET, the answer, the close. B's server asks A for that
// one file over one standing link connection, and A reads it and answers.
// One server thread on B, no cipher, no framing beyond a length, no
// checksum: what the kernel charges for that chain, file after file.
//
//   fetch_floor serve ADDR PORT DIR   listens on ADDR:PORT (0: any free
//                                     port), prints "port N", then serves
//                                     DIR's files to the first connection
//                                     and prints "cpu S" when it closes
//   fetch_floor fetch ADDR PORT OUT   connects, fetches every file into OUT
//                                     one after the other, then prints
//                                     "files N seconds S cpu S"
//
// The seconds run from the first file's connection to the last file's
// close.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plain_io.hpp"

namespace {

namespace plain_io = pondrel::bench::plain_io;

constexpr std::size_t kMaxFile = 1 << 20;

using plain_io::address;
using plain_io::cpu_seconds;
using plain_io::read_all;
using plain_io::write_all;

int fail(const char* what) { return plain_io::fail("fetch_floor", what); }

// A length-prefixed message: how the link carries names and files.
bool send_message(int fd, const char* p, std::uint32_t n) {
  return write_all(fd, reinterpret_cast<const char*>(&n), sizeof n) && write_all(fd, p, n);
}

bool receive_message(int fd, std::vector<char>& into) {
  std::uint32_t n = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&n), sizeof n) || n > kMaxFile) return false;
  into.resize(n);
  return read_all(fd, into.data(), n);
}

void no_delay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int listen_on(const sockaddr_in& at, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0) return -1;
  return fd;
}

int dial(const sockaddr_in& at) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  no_delay(fd);
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.sin_port);
}

// A: the names first, then one file per request, until the link closes.
int serve(const sockaddr_in& at, const std::string& dir) {
  const int listener = listen_on(at, 1);
  if (listener < 0) return fail("listen");
  std::printf("port %u\n", port_of(listener));
  std::fflush(stdout);
  const int link = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (link < 0) return fail("accept");
  no_delay(link);
  std::string names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      // Some file systems leave the type to a stat.
      struct stat st {};
      const bool file = e->d_type == DT_REG ||
                        (e->d_type == DT_UNKNOWN && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode));
      if (file) names.append(e->d_name).push_back('\n');
    }
    ::closedir(d);
  }
  if (!send_message(link, names.data(), static_cast<std::uint32_t>(names.size()))) return fail("send names");
  std::vector<char> name;
  std::vector<char> bytes(kMaxFile);
  while (receive_message(link, name)) {
    const std::string path = dir + "/" + std::string(name.begin(), name.end());
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return fail(path.c_str());
    const ssize_t n = ::read(file, bytes.data(), bytes.size());
    ::close(file);
    if (n < 0) return fail("read");
    if (!send_message(link, bytes.data(), static_cast<std::uint32_t>(n))) return fail("send");
  }
  std::printf("cpu %.3f\n", cpu_seconds());
  return 0;
}

// B's server: one GET per connection, asked of A over the link, answered,
// closed. One thread, so no hand-off between threads.
void relay(int listener, int link) {
  std::vector<char> bytes;
  std::vector<char> head(4096);
  for (;;) {
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    no_delay(conn);
    std::size_t got = 0;
    while (got < head.size()) {
      const ssize_t r = ::read(conn, head.data() + got, head.size() - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
      if (std::string_view(head.data(), got).find("\r\n\r\n") != std::string_view::npos) break;
    }
    const std::string_view request(head.data(), got);
    const auto path = request.find(" /");
    const auto end = request.find(' ', path + 2);
    if (path == std::string_view::npos || end == std::string_view::npos) {
      ::close(conn);
      continue;
    }
    const std::string_view name = request.substr(path + 2, end - path - 2);
    if (!send_message(link, name.data(), static_cast<std::uint32_t>(name.size())) || !receive_message(link, bytes)) {
      ::close(conn);
      return;
    }
    char answer[128];
    const int n = std::snprintf(answer, sizeof answer, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %zu\r\n\r\n",
                                bytes.size());
    if (write_all(conn, answer, static_cast<std::size_t>(n))) write_all(conn, bytes.data(), bytes.size());
    ::close(conn);
  }
}

// B's reading program: each file on a connection of its own, written to
// OUT as it arrives.
bool fetch_one(const sockaddr_in& server, const std::string& name, const std::string& out_dir) {
  const int conn = dial(server);
  if (conn < 0) return false;
  const std::string request = "GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  bool ok = write_all(conn, request.data(), request.size());
  const std::string path = out_dir + "/" + name;
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ok = ok && out >= 0;
  char block[64 * 1024];
  bool in_body = false;
  std::string head;
  while (ok) {
    const ssize_t r = ::read(conn, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    std::string_view piece(block, static_cast<std::size_t>(r));
    if (!in_body) {
      head.append(piece);
      const auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      in_body = true;
      piece = std::string_view(head).substr(end + 4);
    }
    ok = write_all(out, piece.data(), piece.size());
  }
  if (out >= 0) ::close(out);
  ::close(conn);
  return ok && in_body;
}

int fetch(const sockaddr_in& at, const std::string& out_dir) {
  const int link = dial(at);
  if (link < 0) return fail("connect");
  std::vector<char> listing;
  if (!receive_message(link, listing)) return fail("names");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int listener = listen_on(local, 64);
  if (listener < 0) return fail("listen");
  local.sin_port = htons(port_of(listener));
  std::thread server(relay, listener, link);
  const auto start = std::chrono::steady_clock::now();
  std::size_t files = 0;
  for (std::size_t at_name = 0; at_name < listing.size();) {
    const auto* begin = listing.data() + at_name;
    const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', listing.size() - at_name));
    const std::string name(begin, nl);
    at_name += name.size() + 1;
    if (!fetch_one(local, name, out_dir)) return fail(name.c_str());
    ++files;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ::shutdown(listener, SHUT_RDWR);
  server.join();
  ::close(link);
  std::printf("files %zu seconds %.4f cpu %.3f\n", files, took.count(), cpu_seconds());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  sockaddr_in at{};
  if (argc == 5 && address(argv[2], argv[3], at)) {
    if (verb == "serve") return serve(at, argv[4]);
    if (verb == "fetch") return fetch(at, argv[4]);
  }
  std::fprintf(stderr, "usage: fetch_floor serve ADDR PORT DIR | fetch_floor fetch ADDR PORT OUT\n");
  return 2;
}
