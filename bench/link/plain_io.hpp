#pragma once
// What the floor programs share: plain sockets and files, with nothing of
// the product's own between them and the kernel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pondrel::bench::plain_io {

// Says what failed and why, prefixed with the program's name; returns the
// exit status.
inline int fail(const char* program, const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
  return 1;
}

inline double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline bool address(const char* ip, const char* port, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  char* end = nullptr;
  const long p = std::strtol(port, &end, 10);
  if (*end != '\0' || p < 0 || p > 65535) return false;
  out.sin_port = htons(static_cast<std::uint16_t>(p));
  return ::inet_pton(AF_INET, ip, &out.sin_addr) == 1;
}

inline bool read_all(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

inline bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace pondrel::bench::plain_io
