#include "file_provider/exchange_files.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "clipboard/file_names.hpp"
#include "common/atomic_file.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace pondrel::file_provider {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> decimal_u64(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lines ended by "\n" (a "\r" before it dropped); a last line without one
// counts, an empty remainder after the last "\n" does not.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (at != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

unexpected<Error> refused(std::string_view path) {
  return fail(ErrorKind::InvalidInput, fmt::format("output path is not a file name inside Materialized: {}", path));
}

}  // namespace

std::string request_stem(std::uint64_t batch_id, std::uint64_t file_id, RandomSource& random) {
  std::array<std::uint8_t, 16> b{};
  random.fill(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  std::string uuid;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
    uuid += fmt::format("{:02X}", b[i]);
  }
  return fmt::format("{}-{}-{}", batch_id, file_id, uuid);
}

std::string request_text(const MaterializationRequest& request) {
  return fmt::format("{}\n{}\n{}\n", request.batch_id, request.file_id, request.output_path);
}

Result<MaterializationRequest> parse_request(std::string_view text) {
  auto lines = text_lines(text);
  MaterializationRequest r;
  if (lines.empty()) return fail(ErrorKind::InvalidData, "missing batch id");
  auto batch = decimal_u64(lines[0]);
  if (!batch) return fail(ErrorKind::InvalidData, "invalid batch id");
  if (lines.size() < 2) return fail(ErrorKind::InvalidData, "missing file id");
  auto file = decimal_u64(lines[1]);
  if (!file) return fail(ErrorKind::InvalidData, "invalid file id");
  if (lines.size() < 3) return fail(ErrorKind::InvalidData, "missing output path");
  r.batch_id = *batch;
  r.file_id = *file;
  r.output_path = std::string(lines[2]);
  return r;
}

std::string materialized_name(std::uint64_t batch_id, std::uint64_t file_id, std::string_view name) {
  std::string out = fmt::format("{}-{}-", batch_id, file_id);
  const std::string safe = clipboard::sanitize_file_name(name);
  const std::size_t room = kMaxMaterializedNameBytes - out.size();
  if (safe.size() <= room) return out + safe;
  // An extension longer than this is more likely part of the name than a type.
  constexpr std::size_t kKeptExtensionBytes = 16;
  std::string_view stem = safe;
  std::string_view tail;
  if (auto extension = clipboard::path_extension(safe); extension && extension->size() < kKeptExtensionBytes) {
    tail = std::string_view(safe).substr(safe.size() - extension->size() - 1);
    stem.remove_suffix(tail.size());
  }
  out += utf8_head(stem, room - tail.size());
  out += tail;
  return out;
}

Result<fs::path> checked_output_path(std::string_view output_path, const ExchangeFolder& folder) {
  const fs::path path(output_path);
  if (!path.is_absolute() || path.parent_path() != folder.materialized()) return refused(output_path);
  const std::string name = path.filename().string();
  if (name.empty() || clipboard::sanitize_file_name(name) != name) return refused(output_path);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder.materialized(), ec))) return refused(output_path);
  const auto there = fs::symlink_status(path, ec);
  if (fs::exists(there) && !fs::is_regular_file(there)) return refused(output_path);
  return path;
}

std::string response_text(const Result<void>& outcome) {
  if (outcome) return "OK\n";
  std::string text = outcome.error().text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "ERR\t" + text + "\n";
}

Result<void> parse_response(std::string_view text) {
  if (text.starts_with("OK")) return {};
  std::size_t at = 0;
  for (int n = 0; n < 3 && at < text.size(); ++n) at += next_utf8_unit(text, at).length;
  auto message = trim_white_space(text.substr(at));
  return fail(ErrorKind::Other, message.empty() ? std::string(kTransferFailed) : std::string(message));
}

Result<void> write_exchange_file(const fs::path& path, std::string_view text) {
  return write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           Durability::ReplaceOnly);
}

}  // namespace pondrel::file_provider
