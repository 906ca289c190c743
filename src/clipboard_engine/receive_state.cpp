#include "clipboard_engine/receive_state.hpp"

#include <utility>

namespace pondrel::clipboard_engine {

void register_exact_stream_receiver(ExactStreamReceivers& r, const FileKey& key, SharedStream stream) {
  std::lock_guard lock(r.mutex);
  r.map.insert_or_assign(key, std::move(stream));
}

SharedStream take_exact_stream_receiver(ExactStreamReceivers& r, const FileKey& key) {
  std::lock_guard lock(r.mutex);
  auto node = r.map.extract(key);
  return node ? std::move(node.mapped()) : SharedStream{};
}

}  // namespace pondrel::clipboard_engine
