#include "platform/pasteboard.hpp"

namespace pondrel::platform {

const std::vector<std::uint8_t>* PasteboardItem::data_for_type(std::string_view type) const {
  for (const auto& e : entries)
    if (e.type == type) return &e.data;
  return nullptr;
}

std::vector<std::string> PasteboardItem::types() const {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.type);
  for (const auto& t : promised_types)
    if (data_for_type(t) == nullptr) out.push_back(t);
  return out;
}

bool PasteboardItem::set_data_provider(std::shared_ptr<PasteboardDataProvider> p, std::vector<std::string> types) {
  if (!p || types.empty()) return false;
  provider = std::move(p);
  promised_types = std::move(types);
  return true;
}

void PasteboardItem::set_data(std::string_view type, std::vector<std::uint8_t> data) {
  for (auto& e : entries)
    if (e.type == type) {
      e.data = std::move(data);
      return;
    }
  entries.push_back({std::string(type), std::move(data)});
}

void PasteboardItem::set_string(std::string_view type, std::string_view text) {
  set_data(type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
  // "file://localhost/path" names this machine too.
  if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
  if (url.empty() || url.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    if (i + 2 >= url.size()) return std::nullopt;
    int hi = hex_value(url[i + 1]), lo = hex_value(url[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // A trailing slash marks a folder URL; the path names the folder.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string file_url_for_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace pondrel::platform
