#include "peer_link/clipboard_activity.hpp"

#include <type_traits>

#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

bool is_clipboard_data(const wire::Message& m) {
  if (std::holds_alternative<wire::Routed>(m)) {
    // One level only: nobody nests envelopes, and a peer must not make us
    // walk a deep nest.
    auto inner = wire::decode_routed_payload(m);
    return inner && !std::holds_alternative<wire::Routed>(*inner) && is_clipboard_data(*inner);
  }
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipText>) return v.data.size() > wire::kSmallClipTextLimit;
        else
          return std::is_same_v<T, wire::ClipTextStart> || std::is_same_v<T, wire::ClipTextChunk> ||
                 std::is_same_v<T, wire::ClipTextEnd> || std::is_same_v<T, wire::ClipFileStart> ||
                 std::is_same_v<T, wire::ClipFileChunk> || std::is_same_v<T, wire::ClipFileEnd> ||
                 std::is_same_v<T, wire::ClipImageStart> || std::is_same_v<T, wire::ClipImageEncodedStart> ||
                 std::is_same_v<T, wire::ClipImageChunk> || std::is_same_v<T, wire::ClipImageEnd>;
      },
      m);
}

}  // namespace pondrel::peer_link
