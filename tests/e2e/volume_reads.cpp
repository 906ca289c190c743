#include "e2e/volume_reads.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>

namespace pondrel::e2e {

MountedBatch mounted_batch(Core& reader) {
  const auto table = read_text(reader.m.desk / "webdav_mounts.tsv");
  const fs::path volume = table.substr(table.find('\t') + 1, table.find('\n') - table.find('\t') - 1);
  const auto listing = reader.m.sim({"volume", "ls", volume.string()});
  EXPECT_EQ(listing.status.code, 0) << listing.stderr_text;
  if (listing.status.code != 0) return {};
  return {table.substr(0, table.find('\t')), listing.stdout_text.substr(0, listing.stdout_text.find('/'))};
}

SlowVolumeReader::SlowVolumeReader(const std::string& url, const std::string& key) {
  constexpr std::string_view kScheme = "http://127.0.0.1:";
  std::uint16_t port = 0;
  const auto rest = std::string_view(url).substr(kScheme.size());
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  if (ec != std::errc{}) return;
  const std::string path(end, rest.data() + rest.size());
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;  // before connecting, so the window stays small
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  const std::string request = "GET " + path + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  connected_ = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

SlowVolumeReader::~SlowVolumeReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SlowVolumeReader::read_some(std::size_t n, std::chrono::milliseconds wait) {
  char buf[4096];
  for (std::size_t got = 0; got < n;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    const auto r = ::recv(fd_, buf, std::min(sizeof buf, n - got), 0);
    if (r <= 0) return false;
    received_.append(buf, static_cast<std::size_t>(r));
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool SlowVolumeReader::reading() {
  return wait_until([&] { return read_some(4096, std::chrono::milliseconds(10)) && !body().empty(); });
}

void SlowVolumeReader::read_rest(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until && read_some(1 << 20, std::chrono::milliseconds(100))) {
  }
}

std::string SlowVolumeReader::body() const {
  const auto head_end = received_.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : received_.substr(head_end + 4);
}

void write_numbered(const fs::path& path, std::size_t size, std::uint64_t seed) {
  std::string data(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>(x);
  }
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace pondrel::e2e
