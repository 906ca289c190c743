#include "sim_cli/webdav_fs.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/text.hpp"
#include "platform/sim/desk.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::sim::desk_dir;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMountsFile = "webdav_mounts.tsv";

struct Mount {
  std::string url;
  fs::path folder;
};

std::vector<Mount> desk_mounts() {
  std::vector<Mount> out;
  std::ifstream in(desk_dir() / kMountsFile);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

struct Endpoint {
  std::uint16_t port = 0;
  std::string path;  // from the first "/"
};

Result<Endpoint> loopback_endpoint(std::string_view url) {
  constexpr std::string_view kScheme = "http://127.0.0.1:";
  if (!url.starts_with(kScheme)) return fail(ErrorKind::InvalidInput, fmt::format("not a loopback URL: {}", url));
  url.remove_prefix(kScheme.size());
  Endpoint e;
  auto [ptr, ec] = std::from_chars(url.data(), url.data() + url.size(), e.port);
  if (ec != std::errc{} || ptr == url.data()) return fail(ErrorKind::InvalidInput, "bad port in URL");
  e.path = std::string(url.substr(static_cast<std::size_t>(ptr - url.data())));
  if (e.path.empty()) e.path = "/";
  return e;
}

std::string origin_of(std::string_view url) {
  const auto slash = url.find('/', std::string_view("http://").size());
  return std::string(url.substr(0, slash));
}

// One request on its own connection; the answer is read as it comes, the
// head first, the body handed to `body` piece by piece.
struct ReplyHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;
};

Result<ReplyHead> exchange(const std::string& url, const std::string& method, const std::string& extra_headers,
                           const std::function<Result<void>(std::string_view)>& body) {
  auto e = loopback_endpoint(url);
  if (!e) return unexpected(e.error());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(errno_error(errno, "socket"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(e->port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return unexpected(errno_error(errno, "connect " + url));
  const std::string request =
      fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: WebDAVFS/3.0 (pondrel-sim)\r\n{}\r\n", method,
                  e->path, e->port, extra_headers);
  for (std::string_view rest = request; !rest.empty();) {
    const auto n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return unexpected(errno_error(errno, "send"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string buffer;
  ReplyHead head;
  bool in_body = false;
  std::uint64_t received = 0;
  char chunk[64 * 1024];
  for (;;) {
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) return unexpected(errno_error(errno, "recv " + url));
    if (n == 0) break;
    std::string_view piece(chunk, static_cast<std::size_t>(n));
    if (!in_body) {
      buffer.append(piece);
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const std::string_view head_text = std::string_view(buffer).substr(0, end);
      if (!head_text.starts_with("HTTP/1.1 ") || head_text.size() < 12)
        return fail(ErrorKind::InvalidData, "not an HTTP answer");
      head.status = std::stoi(std::string(head_text.substr(9, 3)));
      const auto lower = ascii_lowercase(head_text);
      if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        const auto value = trim_ascii_space(std::string_view(lower).substr(at + 17, lower.find("\r\n", at + 2) - at - 17));
        std::uint64_t v = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), v).ec == std::errc{}) head.content_length = v;
      }
      in_body = true;
      piece = std::string_view(buffer).substr(end + 4);
      if (piece.empty()) continue;
      received += piece.size();
      if (auto r = body(piece); !r) return unexpected(r.error());
      continue;
    }
    received += piece.size();
    if (auto r = body(piece); !r) return unexpected(r.error());
  }
  if (!in_body) return fail(ErrorKind::UnexpectedEof, "connection closed before an answer: " + url);
  if (head.content_length && method != "HEAD" && received != *head.content_length)
    return fail(ErrorKind::UnexpectedEof,
                fmt::format("answer ended at {}/{} bytes: {}", received, *head.content_length, url));
  return head;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int v = 0;
      if (std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16).ec == std::errc{}) {
        out.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

Result<std::vector<VolumeItem>> propfind(const std::string& url, std::string_view depth) {
  std::string body;
  auto head = exchange(url, "PROPFIND",
                       fmt::format("Depth: {}\r\nContent-Type: application/xml\r\nContent-Length: 0\r\n", depth),
                       [&](std::string_view piece) -> Result<void> {
                         body.append(piece);
                         return {};
                       });
  if (!head) return unexpected(head.error());
  if (head->status != 207) return fail(ErrorKind::NotFound, fmt::format("PROPFIND {} answered {}", url, head->status));
  pugi::xml_document doc;
  if (!doc.load_string(body.c_str())) return fail(ErrorKind::InvalidData, "PROPFIND answer is not XML: " + url);
  std::vector<VolumeItem> out;
  const std::string origin = origin_of(url);
  for (auto response : doc.child("D:multistatus").children("D:response")) {
    VolumeItem item;
    std::string href = response.child_value("D:href");
    item.url = origin + href;
    while (href.size() > 1 && href.back() == '/') href.pop_back();
    item.name = percent_decoded(href.substr(href.find_last_of('/') + 1));
    const auto prop = response.child("D:propstat").child("D:prop");
    item.directory = static_cast<bool>(prop.child("D:resourcetype").child("D:collection"));
    item.size = std::strtoull(prop.child_value("D:getcontentlength"), nullptr, 10);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

std::optional<std::string> volume_url_for(const fs::path& path) {
  const auto wanted = path.lexically_normal();
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  for (const auto& m : desk_mounts()) {
    const auto folder = m.folder.lexically_normal();
    const auto rel = wanted.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") continue;
    const auto depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
    if (best && depth <= best_depth) continue;
    std::string url = m.url;
    if (!url.ends_with('/')) url.push_back('/');
    for (const auto& piece : rel) {
      if (piece == ".") continue;
      // Only the escapes a path needs: the server decodes every "%XX".
      for (unsigned char c : piece.string()) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') url.push_back(static_cast<char>(c));
        else url += fmt::format("%{:02X}", c);
      }
      url.push_back('/');
    }
    if (url.ends_with('/') && rel != ".") url.pop_back();
    best = url;
    best_depth = depth;
  }
  return best;
}

Result<VolumeItem> volume_stat(const std::string& url) {
  auto items = propfind(url, "0");
  if (!items) return unexpected(items.error());
  if (items->empty()) return fail(ErrorKind::NotFound, "no such item on the volume: " + url);
  return items->front();
}

Result<std::vector<VolumeItem>> volume_list(const std::string& url) {
  auto items = propfind(url.ends_with('/') ? url : url + "/", "1");
  if (!items) return unexpected(items.error());
  if (!items->empty()) items->erase(items->begin());
  return items;
}

Result<void> volume_fetch(const std::string& url, std::uint64_t size, const fs::path& out) {
  std::FILE* file = std::fopen(out.c_str(), "wbx");
  if (file == nullptr) return unexpected(errno_error(errno, out.string()));
  auto head = exchange(url, "GET", "", [&](std::string_view piece) -> Result<void> {
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size())
      return unexpected(errno_error(errno, out.string()));
    return {};
  });
  const bool closed = std::fclose(file) == 0;
  Result<void> outcome;
  if (!head) outcome = unexpected(head.error());
  else if (head->status != 200) outcome = fail(ErrorKind::Other, fmt::format("GET {} answered {}", url, head->status));
  else if (!closed) outcome = unexpected(errno_error(errno, out.string()));
  else if (std::error_code ec; fs::file_size(out, ec) != size)
    outcome = fail(ErrorKind::UnexpectedEof, fmt::format("GET {} gave {} of {} bytes", url, fs::file_size(out, ec), size));
  if (!outcome) {
    std::error_code ignored;
    fs::remove(out, ignored);
  }
  return outcome;
}

Result<void> volume_copy(const VolumeItem& item, const fs::path& destination) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(destination, ec)))
    return fail(ErrorKind::AlreadyExists, destination.string() + " already exists");
  Result<void> outcome;
  if (!item.directory) {
    outcome = volume_fetch(item.url, item.size, destination);
  } else if (fs::create_directory(destination, ec); ec) {
    return fail(ErrorKind::Other, destination.string() + ": " + ec.message());
  } else if (auto children = volume_list(item.url); !children) {
    outcome = unexpected(children.error());
  } else {
    for (const auto& child : *children) {
      if (child.name.empty() || child.name == "." || child.name == ".." || child.name.find('/') != std::string::npos) {
        outcome = fail(ErrorKind::InvalidData, "bad name on the volume: " + child.name);
        break;
      }
      if (outcome = volume_copy(child, destination / child.name); !outcome) break;
    }
  }
  if (!outcome) fs::remove_all(destination, ec);
  return outcome;
}

Result<void> volume_cat(const std::string& url) {
  auto head = exchange(url, "GET", "", [](std::string_view piece) -> Result<void> {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    return {};
  });
  std::fflush(stdout);
  if (!head) return unexpected(head.error());
  if (head->status != 200) return fail(ErrorKind::Other, fmt::format("GET {} answered {}", url, head->status));
  return {};
}

}  // namespace pondrel::sim_cli
