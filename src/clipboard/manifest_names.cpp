#include "clipboard/manifest_names.hpp"

#include <fmt/format.h>

#include "common/fnv.hpp"
#include "common/utf8.hpp"

namespace pondrel::clipboard {

namespace {

constexpr std::string_view kDirectoryIdDomain = "pondrel:directory-source-path:v1";
constexpr std::string_view kFileIdDomain = "pondrel:file-source-path:v1";
constexpr std::string_view kReplacementName = "clipboard-item";

std::uint64_t fnv_text(std::uint64_t h, std::string_view s) {
  return fnv1a_64_update(h, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::uint64_t fnv_u64(std::uint64_t h, std::uint64_t v) {
  std::uint8_t le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return fnv1a_64_update(h, le);
}

// The split a file name gets: the extension follows the last ".", unless
// that dot opens the name (".profile" has none).
struct StemAndExtension {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
StemAndExtension split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> manifest_item_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  if (last == "." || last == "..") return std::string(kReplacementName);
  return utf8_lossy(last);
}

std::string unique_sibling_name(std::string_view wanted, const NameTaken& taken, const IdSource& fresh_id) {
  if (!taken(wanted)) return std::string(wanted);
  const auto [stem, extension] = split_name(wanted);
  const std::string extension_text = extension ? fmt::format(".{}", *extension) : std::string();
  for (int n = 1; n <= kSiblingSuffixLimit; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, extension_text);
    if (!taken(candidate)) return candidate;
  }
  return fmt::format("{}-{}", fresh_id(), wanted);
}

std::string unique_sibling_name(std::string_view wanted, const TakenNames& taken, const IdSource& fresh_id) {
  return unique_sibling_name(wanted, NameTaken([&](std::string_view name) { return taken.contains(name); }), fresh_id);
}

std::uint64_t directory_id(std::string_view relative_path) {
  std::uint64_t h = fnv_text(kFnv64Offset, kDirectoryIdDomain);
  h = fnv_u64(h, relative_path.size());
  h = fnv_text(h, relative_path);
  return h == 0 ? 1 : h;
}

std::optional<std::string_view> parent_relative_path(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return relative_path.substr(0, slash);
}

std::uint64_t file_source_id(const SourceIdFields& f) {
  std::uint64_t h = fnv_text(kFnv64Offset, kFileIdDomain);
  h = fnv_u64(h, f.index);
  h = fnv_u64(h, f.source_path.size());
  h = fnv_text(h, f.source_path);
  h = fnv_u64(h, f.relative_path.size());
  h = fnv_text(h, f.relative_path);
  h = fnv_text(h, f.name);
  h = fnv_u64(h, f.size);
  if (f.modified) {
    h = fnv_u64(h, f.modified->seconds);
    h = fnv_u64(h, f.modified->nanoseconds);
  } else {
    h = fnv_u64(h, 0);
  }
  return h == 0 ? 1 : h;
}

}  // namespace pondrel::clipboard
