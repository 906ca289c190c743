#pragma once
// Clipboard files: batches offered, requested (whole or by range), sent in
// chunks, cancelled, and moved away after a cut.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/field.hpp"
#include "wire/records.hpp"

namespace pondrel::wire {

struct ClipFileStart {
  static constexpr std::uint8_t kTag = 16;
  static constexpr std::string_view kName = "ClipFileStart";
  std::uint64_t transfer_id = 0;
  std::uint64_t id = 0;
  std::uint64_t target_id = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipFileStart&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("transfer_id", s.transfer_id);
    v("id", s.id);
    v("target_id", s.target_id);
    v("name", s.name);
    v("size", s.size);
    v("checksum", s.checksum);
  }
};

struct ClipFileChunk {
  static constexpr std::uint8_t kTag = 17;
  static constexpr std::string_view kName = "ClipFileChunk";
  std::uint64_t transfer_id = 0;
  std::uint64_t id = 0;
  std::uint64_t target_id = 0;
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipFileChunk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("transfer_id", s.transfer_id);
    v("id", s.id);
    v("target_id", s.target_id);
    v("seq", s.seq);
    v("data", s.data, kPayload);
  }
};

struct ClipFileEnd {
  static constexpr std::uint8_t kTag = 18;
  static constexpr std::string_view kName = "ClipFileEnd";
  std::uint64_t transfer_id = 0;
  std::uint64_t id = 0;
  std::uint64_t target_id = 0;
  bool operator==(const ClipFileEnd&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("transfer_id", s.transfer_id);
    v("id", s.id);
    v("target_id", s.target_id);
  }
};

struct ClipFileList {
  static constexpr std::uint8_t kTag = 19;
  static constexpr std::string_view kName = "ClipFileList";
  std::vector<std::string> files;
  bool operator==(const ClipFileList&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("files", s.files);
  }
};

struct ClipFilesOffer {
  static constexpr std::uint8_t kTag = 32;
  static constexpr std::string_view kName = "ClipFilesOffer";
  std::uint64_t batch_id = 0;
  std::vector<ClipFileEntry> files;
  bool cut = false;
  bool operator==(const ClipFilesOffer&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
    v("files", s.files);
    v("cut", s.cut);
  }
};

struct ClipFilesRequest {
  static constexpr std::uint8_t kTag = 21;
  static constexpr std::string_view kName = "ClipFilesRequest";
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::optional<std::uint64_t> file_id;
  std::uint64_t target_id = 0;
  bool operator==(const ClipFilesRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
    v("transfer_id", s.transfer_id);
    v("file_id", s.file_id);
    v("target_id", s.target_id);
  }
};

struct ClipFilesRequestRange {
  static constexpr std::uint8_t kTag = 38;
  static constexpr std::string_view kName = "ClipFilesRequestRange";
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::optional<std::uint64_t> file_id;
  std::uint64_t target_id = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ClipFilesRequestRange&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
    v("transfer_id", s.transfer_id);
    v("file_id", s.file_id);
    v("target_id", s.target_id);
    v("offset", s.offset);
    v("length", s.length);
  }
};

struct ClipFilesEnd {
  static constexpr std::uint8_t kTag = 22;
  static constexpr std::string_view kName = "ClipFilesEnd";
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  bool operator==(const ClipFilesEnd&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
    v("transfer_id", s.transfer_id);
  }
};

struct ClipFilesCancel {
  static constexpr std::uint8_t kTag = 31;
  static constexpr std::string_view kName = "ClipFilesCancel";
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  bool operator==(const ClipFilesCancel&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
    v("transfer_id", s.transfer_id);
  }
};

struct ClipFilesMoved {
  static constexpr std::uint8_t kTag = 33;
  static constexpr std::string_view kName = "ClipFilesMoved";
  std::uint64_t batch_id = 0;
  bool operator==(const ClipFilesMoved&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("batch_id", s.batch_id);
  }
};

}  // namespace pondrel::wire
