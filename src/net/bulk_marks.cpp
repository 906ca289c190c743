#include "net/bulk_marks.hpp"

#include "net/traffic_class.hpp"

namespace pondrel::net {

bool is_clipboard_message(const Message& m) {
  return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::kName.starts_with("Clip"); }, m);
}

bool wants_bulk_channel(const PeerEntry& e, const Message& m) {
  if (std::holds_alternative<Routed>(m)) {
    auto inner = decode_routed_payload(m);
    if (!inner || std::holds_alternative<Routed>(*inner)) return false;
    return wants_bulk_channel(e, *inner);
  }
  constexpr auto large = kBulkTransferThreshold;
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClipText>) {
          return v.data.size() > large;
        } else if constexpr (std::is_same_v<T, ClipTextStart>) {
          return v.size > large || e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipTextChunk> || std::is_same_v<T, ClipTextEnd>) {
          return e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipFileStart>) {
          return v.size > large || e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipFileChunk> || std::is_same_v<T, ClipFileEnd>) {
          return e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipFilesEnd>) {
          return e.bulk_batches.contains(v.batch_id);
        } else if constexpr (std::is_same_v<T, ClipImageStart> || std::is_same_v<T, ClipImageEncodedStart>) {
          return v.size > large || e.bulk_image_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipImageChunk> || std::is_same_v<T, ClipImageEnd>) {
          return e.bulk_image_ids.contains(v.id);
        } else {
          return false;
        }
      },
      m);
}

bool asks_for_bulk_channel(const PeerEntry& e, const Message& m) {
  if (auto* r = std::get_if<ClipFilesRequest>(&m)) return e.outbound && e.bulk_batches.contains(r->batch_id);
  if (auto* r = std::get_if<ClipFilesRequestRange>(&m)) return e.outbound && e.bulk_batches.contains(r->batch_id);
  if (auto* r = std::get_if<ClipTextRequest>(&m)) return e.outbound && e.bulk_text_ids.contains(r->offer_id);
  if (std::holds_alternative<ClipImageRequest>(m)) return e.outbound;
  return wants_bulk_channel(e, m);
}

void unmark_bulk_transfer(PeerEntry& e, const Message& m) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClipTextStart> || std::is_same_v<T, ClipTextChunk> ||
                      std::is_same_v<T, ClipTextEnd>)
          e.bulk_text_ids.erase(v.id);
        else if constexpr (std::is_same_v<T, ClipFileStart> || std::is_same_v<T, ClipFileChunk> ||
                           std::is_same_v<T, ClipFileEnd>)
          e.bulk_file_ids.erase(v.id);
        else if constexpr (std::is_same_v<T, ClipImageStart> || std::is_same_v<T, ClipImageEncodedStart> ||
                           std::is_same_v<T, ClipImageChunk> || std::is_same_v<T, ClipImageEnd>)
          e.bulk_image_ids.erase(v.id);
      },
      m);
}

}  // namespace pondrel::net
