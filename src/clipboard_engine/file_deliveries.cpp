#include "clipboard_engine/file_deliveries.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace pondrel::clipboard_engine {

bool FileDeliveries::Coverage::covers(std::uint64_t size) const {
  if (!ended) return false;
  if (size == 0) return true;
  auto first = pieces.find(0);
  return first != pieces.end() && first->second >= size;
}

void FileDeliveries::record(const std::string& peer, std::uint64_t source_id, std::uint64_t offset,
                            std::uint64_t length) {
  Coverage& c = peers_[peer][source_id];
  c.ended = true;
  if (length == 0) return;
  std::uint64_t begin = offset;
  std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - offset
                          ? std::numeric_limits<std::uint64_t>::max()
                          : offset + length;
  auto it = c.pieces.upper_bound(begin);
  const bool joins_before = it != c.pieces.begin() && std::prev(it)->second >= begin;
  const bool joins_after = it != c.pieces.end() && it->first <= end;
  if (!joins_before && !joins_after && c.pieces.size() >= kMaxPiecesPerFile) return;
  if (joins_before) {
    it = std::prev(it);
    begin = it->first;
    end = std::max(end, it->second);
    it = c.pieces.erase(it);
  }
  while (it != c.pieces.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = c.pieces.erase(it);
  }
  c.pieces.emplace(begin, end);
}

bool FileDeliveries::whole(const std::string& peer, std::uint64_t source_id, std::uint64_t size) const {
  auto p = peers_.find(peer);
  if (p == peers_.end()) return false;
  auto f = p->second.find(source_id);
  return f != p->second.end() && f->second.covers(size);
}

}  // namespace pondrel::clipboard_engine
