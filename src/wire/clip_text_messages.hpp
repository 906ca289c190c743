#pragma once
// Clipboard text: the small inline copy, and the offer, request and chunked
// transfer of a larger one.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/field.hpp"

namespace pondrel::wire {

struct ClipText {
  static constexpr std::uint8_t kTag = 15;
  static constexpr std::string_view kName = "ClipText";
  std::string data;
  bool operator==(const ClipText&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("data", s.data, kPayload);
  }
};

struct ClipTextOffer {
  static constexpr std::uint8_t kTag = 41;
  static constexpr std::string_view kName = "ClipTextOffer";
  std::uint64_t offer_id = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipTextOffer&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("offer_id", s.offer_id);
    v("size", s.size);
    v("checksum", s.checksum);
  }
};

struct ClipTextRequest {
  static constexpr std::uint8_t kTag = 42;
  static constexpr std::string_view kName = "ClipTextRequest";
  std::uint64_t offer_id = 0;
  std::uint64_t transfer_id = 0;
  bool operator==(const ClipTextRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("offer_id", s.offer_id);
    v("transfer_id", s.transfer_id);
  }
};

struct ClipTextStart {
  static constexpr std::uint8_t kTag = 43;
  static constexpr std::string_view kName = "ClipTextStart";
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipTextStart&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
    v("size", s.size);
    v("checksum", s.checksum);
  }
};

struct ClipTextChunk {
  static constexpr std::uint8_t kTag = 44;
  static constexpr std::string_view kName = "ClipTextChunk";
  std::uint64_t id = 0;
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipTextChunk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
    v("seq", s.seq);
    v("data", s.data, kPayload);
  }
};

struct ClipTextEnd {
  static constexpr std::uint8_t kTag = 45;
  static constexpr std::string_view kName = "ClipTextEnd";
  std::uint64_t id = 0;
  bool operator==(const ClipTextEnd&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
  }
};

}  // namespace pondrel::wire
