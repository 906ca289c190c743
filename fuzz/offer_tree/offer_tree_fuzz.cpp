// libFuzzer target: a peer's file offer, decoded from the wire as a
// ClipFilesOffer whose body is the input, then judged by the offer-tree
// rules. Whatever the tree, the rules give a verdict without crashing; a
// tree they accept has unique non-zero ids, relative paths whose every
// component is a plain name, parents that are the folders above, and a
// summary that counts its files and their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "clipboard/file_names.hpp"
#include "clipboard/offer_tree.hpp"
#include "wire/codec.hpp"

namespace {
using namespace pondrel;

void check_accepted(const std::vector<wire::ClipFileEntry>& entries, const clipboard::OfferTreeSummary& summary) {
  std::set<std::uint64_t> ids;
  std::map<std::string_view, const wire::ClipFileEntry*> by_path;
  std::size_t files = 0;
  std::uint64_t total = 0;
  for (const auto& e : entries) {
    if (e.id == 0 || !ids.insert(e.id).second) std::abort();
    if (!by_path.emplace(e.relative_path, &e).second) std::abort();
    if (e.kind == wire::ClipFileKind::File) {
      ++files;
      total += e.size;
    }
  }
  if (files != summary.file_count || total != summary.total_size) std::abort();
  for (const auto& e : entries) {
    std::string_view path = e.relative_path;
    for (std::string_view rest = path;;) {
      const auto slash = rest.find('/');
      const auto component = rest.substr(0, slash);
      if (component.empty() || component == "." || component == ".." ||
          component.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        std::abort();
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
      if (e.parent_id) std::abort();
      continue;
    }
    const auto parent = by_path.find(path.substr(0, slash));
    if (parent == by_path.end() || !e.parent_id || parent->second->id != *e.parent_id ||
        parent->second->kind != wire::ClipFileKind::Directory)
      std::abort();
    // The names become files and folders here; they are made safe one by one.
    (void)clipboard::sanitize_file_name(e.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size + 1);
  bytes.push_back(wire::ClipFilesOffer::kTag);
  bytes.insert(bytes.end(), data, data + size);
  const auto message = wire::decode_message(bytes);
  if (!message) return 0;
  const auto* offer = std::get_if<wire::ClipFilesOffer>(&*message);
  if (offer == nullptr) std::abort();
  if (auto summary = clipboard::validate_offer_tree(offer->files)) check_accepted(offer->files, *summary);
  return 0;
}
