#include "peer_link/bulk_marks.hpp"

#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

bool is_clipboard_message(const wire::Message& m) {
  return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::kName.starts_with("Clip"); }, m);
}

bool wants_bulk_channel(const PeerEntry& e, const wire::Message& m) {
  if (std::holds_alternative<wire::Routed>(m)) {
    auto inner = wire::decode_routed_payload(m);
    if (!inner || std::holds_alternative<wire::Routed>(*inner)) return false;
    return wants_bulk_channel(e, *inner);
  }
  constexpr auto large = kBulkTransferThreshold;
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipText>) {
          return v.data.size() > large;
        } else if constexpr (std::is_same_v<T, wire::ClipTextStart>) {
          return v.size > large || e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipTextChunk> || std::is_same_v<T, wire::ClipTextEnd>) {
          return e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipFileStart>) {
          return v.size > large || e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipFileChunk> || std::is_same_v<T, wire::ClipFileEnd>) {
          return e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipFilesEnd>) {
          return e.bulk_batches.contains(v.batch_id);
        } else if constexpr (std::is_same_v<T, wire::ClipImageStart> || std::is_same_v<T, wire::ClipImageEncodedStart>) {
          return v.size > large || e.bulk_image_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipImageChunk> || std::is_same_v<T, wire::ClipImageEnd>) {
          return e.bulk_image_ids.contains(v.id);
        } else {
          return false;
        }
      },
      m);
}

bool asks_for_bulk_channel(const PeerEntry& e, const wire::Message& m) {
  if (auto* r = std::get_if<wire::ClipFilesRequest>(&m)) return e.outbound && e.bulk_batches.contains(r->batch_id);
  if (auto* r = std::get_if<wire::ClipFilesRequestRange>(&m)) return e.outbound && e.bulk_batches.contains(r->batch_id);
  if (auto* r = std::get_if<wire::ClipTextRequest>(&m)) return e.outbound && e.bulk_text_ids.contains(r->offer_id);
  if (std::holds_alternative<wire::ClipImageRequest>(m)) return e.outbound;
  return wants_bulk_channel(e, m);
}

void unmark_bulk_transfer(PeerEntry& e, const wire::Message& m) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipTextStart> || std::is_same_v<T, wire::ClipTextChunk> ||
                      std::is_same_v<T, wire::ClipTextEnd>)
          e.bulk_text_ids.erase(v.id);
        else if constexpr (std::is_same_v<T, wire::ClipFileStart> || std::is_same_v<T, wire::ClipFileChunk> ||
                           std::is_same_v<T, wire::ClipFileEnd>)
          e.bulk_file_ids.erase(v.id);
        else if constexpr (std::is_same_v<T, wire::ClipImageStart> || std::is_same_v<T, wire::ClipImageEncodedStart> ||
                           std::is_same_v<T, wire::ClipImageChunk> || std::is_same_v<T, wire::ClipImageEnd>)
          e.bulk_image_ids.erase(v.id);
      },
      m);
}

}  // namespace pondrel::peer_link
