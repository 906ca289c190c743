#include "net/clipboard_activity.hpp"

#include <type_traits>

#include "net/traffic_class.hpp"

namespace pondrel::net {

bool is_clipboard_data(const Message& m) {
  if (std::holds_alternative<Routed>(m)) {
    // One level only: nobody nests envelopes, and a peer must not make us
    // walk a deep nest.
    auto inner = decode_routed_payload(m);
    return inner && !std::holds_alternative<Routed>(*inner) && is_clipboard_data(*inner);
  }
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClipText>) return v.data.size() > kSmallClipTextLimit;
        else
          return std::is_same_v<T, ClipTextStart> || std::is_same_v<T, ClipTextChunk> ||
                 std::is_same_v<T, ClipTextEnd> || std::is_same_v<T, ClipFileStart> ||
                 std::is_same_v<T, ClipFileChunk> || std::is_same_v<T, ClipFileEnd> ||
                 std::is_same_v<T, ClipImageStart> || std::is_same_v<T, ClipImageEncodedStart> ||
                 std::is_same_v<T, ClipImageChunk> || std::is_same_v<T, ClipImageEnd>;
      },
      m);
}

}  // namespace pondrel::net
