// The floor a file transfer is held against: one file's bytes over one
// plain TCP connection, a sender that reads the file in large blocks and
// writes them, and a reader that drains the socket, each a process of its
// own so that each side's CPU is its own and the two may run in different
// network namespaces. No cipher, no framing, no checksum: what the kernel
// and the link cost, and nothing above them.
//
//   raw_tcp send ADDR PORT FILE   listens on ADDR:PORT (0: any free port),
//                                 prints "port N", sends FILE to the first
//                                 connection, then prints "cpu S"
//   raw_tcp recv ADDR PORT [OUT]  connects, reads to the end (into OUT when
//                                 given), then prints "bytes N seconds S cpu S"
//
// The seconds run from the connect to the last byte read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plain_io.hpp"

namespace {

namespace plain_io = pondrel::bench::plain_io;

constexpr std::size_t kBlock = 1 << 20;

using plain_io::address;
using plain_io::cpu_seconds;
using plain_io::write_all;

int fail(const char* what) { return plain_io::fail("raw_tcp", what); }

int send_file(const sockaddr_in& at, const char* path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return fail(path);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0)
    return fail("listen");
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
  std::printf("port %u\n", ntohs(bound.sin_port));
  std::fflush(stdout);
  const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return fail("accept");
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t r = ::read(file, block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail("read");
    if (r == 0) break;
    if (!write_all(conn, block.data(), static_cast<std::size_t>(r))) return fail("send");
  }
  ::shutdown(conn, SHUT_WR);
  // The reader closes once it has everything; until then the bytes are ours.
  while (::read(conn, block.data(), block.size()) > 0) {
  }
  std::printf("cpu %.3f\n", cpu_seconds());
  return 0;
}

int receive(const sockaddr_in& at, const char* out_path) {
  int out = -1;
  if (out_path != nullptr && (out = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
    return fail(out_path);
  const int conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto start = std::chrono::steady_clock::now();
  if (::connect(conn, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return fail("connect");
  std::vector<char> block(kBlock);
  unsigned long long total = 0;
  for (;;) {
    const ssize_t r = ::read(conn, block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail("receive");
    if (r == 0) break;
    total += static_cast<unsigned long long>(r);
    if (out >= 0 && !write_all(out, block.data(), static_cast<std::size_t>(r))) return fail("write");
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("bytes %llu seconds %.4f cpu %.3f\n", total, took.count(), cpu_seconds());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  sockaddr_in at{};
  if (verb == "send" && argc == 5 && address(argv[2], argv[3], at)) return send_file(at, argv[4]);
  if (verb == "recv" && (argc == 4 || argc == 5) && address(argv[2], argv[3], at))
    return receive(at, argc == 5 ? argv[4] : nullptr);
  std::fprintf(stderr, "usage: raw_tcp send ADDR PORT FILE | raw_tcp recv ADDR PORT [OUT]\n");
  return 2;
}
