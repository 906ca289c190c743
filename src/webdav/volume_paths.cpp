#include "webdav/volume_paths.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "clipboard/file_names.hpp"
#include "clipboard/manifest_names.hpp"
#include "common/text.hpp"

namespace pondrel::webdav {

namespace {

// A piece that sanitising left as "." or ".." (or empty) would climb out
// of, or collapse into, its batch folder: it is taken as a plain name.
std::string checked_piece(std::string_view raw) {
  std::string piece = clipboard::sanitize_file_name(raw);
  if (piece.empty() || piece == "." || piece == "..") piece = "_" + piece;
  return piece;
}

std::vector<std::string_view> raw_pieces(const wire::ClipFileEntry& entry) {
  std::vector<std::string_view> pieces;
  auto split = clipboard::split_path(entry.relative_path);
  while (auto piece = split.next())
    if (!piece->empty()) pieces.push_back(*piece);
  if (pieces.empty()) pieces.push_back(entry.name);
  return pieces;
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces) {
    if (!out.empty()) out.push_back('/');
    out += piece;
  }
  return out;
}

}  // namespace

std::vector<std::string> volume_relative_paths(std::span<const wire::ClipFileEntry> entries) {
  std::vector<std::vector<std::string_view>> pieces;
  pieces.reserve(entries.size());
  for (const auto& e : entries) pieces.push_back(raw_pieces(e));
  // Folders before what they hold, so each entry finds its folder's path;
  // otherwise in offer order, which decides who keeps a name.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pieces[a].size() < pieces[b].size(); });

  std::vector<std::string> out(entries.size());
  std::unordered_map<std::string, std::string> placed;                       // raw path -> volume path
  std::unordered_map<std::string, std::unordered_set<std::string>> taken;  // volume folder -> names, lower case
  std::uint64_t fresh = 0;
  for (const std::size_t i : order) {
    const std::span<const std::string_view> all(pieces[i]);
    const auto above = all.first(all.size() - 1);
    std::string folder;
    if (auto it = placed.find(joined(above)); !above.empty() && it != placed.end()) {
      folder = it->second;
    } else {
      // No entry of the batch is this folder (a tree nobody checked): its
      // pieces made safe one by one.
      for (auto piece : above) folder += (folder.empty() ? "" : "/") + checked_piece(piece);
    }
    auto& names = taken[folder];
    // Past the numbered names, a count of this call's own: the paths stay
    // a function of the entries.
    const std::string name = clipboard::unique_sibling_name(
        checked_piece(all.back()), [&](std::string_view n) { return names.contains(ascii_lowercase(n)); },
        [&] { return ++fresh; });
    names.insert(ascii_lowercase(name));
    out[i] = folder.empty() ? name : folder + "/" + name;
    placed.emplace(joined(all), out[i]);
  }
  return out;
}

}  // namespace pondrel::webdav
