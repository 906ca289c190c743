#include "clipboard_engine/receive_state.hpp"

#include <utility>

namespace pondrel::clipboard_engine {

ExactStreamReceivers& exact_stream_receivers() {
  static ExactStreamReceivers receivers;
  return receivers;
}

void register_exact_stream_receiver(const FileKey& key, SharedStream stream) {
  auto& r = exact_stream_receivers();
  std::lock_guard lock(r.mutex);
  r.map.insert_or_assign(key, std::move(stream));
}

SharedStream take_exact_stream_receiver(const FileKey& key) {
  auto& r = exact_stream_receivers();
  std::lock_guard lock(r.mutex);
  auto node = r.map.extract(key);
  return node ? std::move(node.mapped()) : SharedStream{};
}

}  // namespace pondrel::clipboard_engine
