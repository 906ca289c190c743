#pragma once
// Clipboard images: raw bitmaps and encoded images, offered in formats,
// requested in one and sent in chunks.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/field.hpp"

namespace pondrel::wire {

struct ClipImageStart {
  static constexpr std::uint8_t kTag = 23;
  static constexpr std::string_view kName = "ClipImageStart";
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipImageStart&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
    v("width", s.width);
    v("height", s.height);
    v("size", s.size);
    v("checksum", s.checksum);
  }
};

struct ClipImageEncodedStart {
  static constexpr std::uint8_t kTag = 35;
  static constexpr std::string_view kName = "ClipImageEncodedStart";
  std::uint64_t id = 0;
  std::uint8_t format = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipImageEncodedStart&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
    v("format", s.format);
    v("size", s.size);
    v("checksum", s.checksum);
  }
};

struct ClipImageOffer {
  static constexpr std::uint8_t kTag = 36;
  static constexpr std::string_view kName = "ClipImageOffer";
  std::uint64_t offer_id = 0;
  std::vector<std::uint8_t> formats;
  bool operator==(const ClipImageOffer&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("offer_id", s.offer_id);
    v("formats", s.formats);
  }
};

struct ClipImageRequest {
  static constexpr std::uint8_t kTag = 37;
  static constexpr std::string_view kName = "ClipImageRequest";
  std::uint64_t offer_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint8_t format = 0;
  bool operator==(const ClipImageRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("offer_id", s.offer_id);
    v("transfer_id", s.transfer_id);
    v("format", s.format);
  }
};

struct ClipImageChunk {
  static constexpr std::uint8_t kTag = 24;
  static constexpr std::string_view kName = "ClipImageChunk";
  std::uint64_t id = 0;
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipImageChunk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
    v("seq", s.seq);
    v("data", s.data, kPayload);
  }
};

struct ClipImageEnd {
  static constexpr std::uint8_t kTag = 25;
  static constexpr std::string_view kName = "ClipImageEnd";
  std::uint64_t id = 0;
  bool operator==(const ClipImageEnd&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id);
  }
};

}  // namespace pondrel::wire
