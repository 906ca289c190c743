#pragma once
// A set of u64 ids that forgets its oldest id once it holds its capacity.
// The marking sets of a peer entry are filled by what peers send, so they
// must not grow for as long as a connection lives.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace pondrel::peer_link {

class BoundedIdSet {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;
  explicit BoundedIdSet(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  void insert(std::uint64_t id) {
    if (!ids_.insert(id).second) return;
    order_.push_back(id);
    while (ids_.size() > capacity_ && !order_.empty()) {
      ids_.erase(order_.front());
      order_.pop_front();
    }
  }
  // True when it was there.
  bool erase(std::uint64_t id) {
    if (ids_.erase(id) == 0) return false;
    for (auto it = order_.begin(); it != order_.end(); ++it)
      if (*it == id) {
        order_.erase(it);
        break;
      }
    return true;
  }
  bool contains(std::uint64_t id) const { return ids_.contains(id); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  void clear() {
    ids_.clear();
    order_.clear();
  }

 private:
  std::size_t capacity_;
  std::unordered_set<std::uint64_t> ids_;
  std::deque<std::uint64_t> order_;
};

}  // namespace pondrel::peer_link
