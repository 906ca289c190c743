#pragma once
// Everything one core says to another. Each variant is a plain struct with
// its fixed one-byte wire tag, its name and its field table (wire order);
// the encoder, the decoder and the log text are all driven by that table.
// The variant's position in Message (the declaration index) is not its tag:
// the traffic classes name ranges of the declaration order, the wire carries
// the tag.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/socket_addr.hpp"
#include "net/field.hpp"
#include "net/layout_screen.hpp"
#include "net/records.hpp"

namespace pondrel::net {

// Fields of Routed: payload is another message, already encoded; it is
// decoded only when someone asks (decode_routed_payload).
// Fields of InputFocus: source_device_id travels as a plain trailing String,
// empty when absent.

struct Discovery {
  static constexpr std::uint8_t kTag = 34;
  static constexpr std::string_view kName = "Discovery";
  std::string group_id;
  std::string device_id;
  SocketAddr addr;
  std::vector<std::uint16_t> ports;
  bool operator==(const Discovery&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("device_id", s.device_id);
    v("addr", s.addr);
    v("ports", s.ports);
  }
};

// password_hash carries the connection-bound proof of crypto/auth_proof.hpp,
// never the group key itself: handshake frames are sealed under the frame
// key, which every copy of the program knows.
struct Auth {
  static constexpr std::uint8_t kTag = 12;
  static constexpr std::string_view kName = "Auth";
  std::string group_id;
  std::array<std::uint8_t, 32> password_hash{};
  std::string device_id;
  std::string machine_name;
  std::uint32_t peer_count = 0;
  std::uint16_t listen_port = 0;
  bool operator==(const Auth&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("password_hash", s.password_hash, kSecret);
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("peer_count", s.peer_count);
    v("listen_port", s.listen_port);
  }
};

struct AuthOk {
  static constexpr std::uint8_t kTag = 13;
  static constexpr std::string_view kName = "AuthOk";
  std::string device_id;
  std::string machine_name;
  std::string group_id;
  std::uint32_t peer_count = 0;
  std::uint16_t listen_port = 0;
  bool operator==(const AuthOk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("group_id", s.group_id);
    v("peer_count", s.peer_count);
    v("listen_port", s.listen_port);
  }
};

struct AuthFail {
  static constexpr std::uint8_t kTag = 14;
  static constexpr std::string_view kName = "AuthFail";
  std::string device_id;
  std::string machine_name;
  std::string group_id;
  bool operator==(const AuthFail&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("group_id", s.group_id);
  }
};

struct Routed {
  static constexpr std::uint8_t kTag = 40;
  static constexpr std::string_view kName = "Routed";
  std::string origin_device_id;
  std::uint64_t origin_seq = 0;
  std::optional<SocketAddr> origin_addr;
  std::uint8_t ttl = 0;
  std::optional<std::string> target_device_id;
  std::vector<std::uint8_t> payload;
  bool operator==(const Routed&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("origin_device_id", s.origin_device_id);
    v("origin_seq", s.origin_seq);
    v("origin_addr", s.origin_addr);
    v("ttl", s.ttl);
    v("target_device_id", s.target_device_id);
    v("payload", s.payload, kPayload);
  }
};

struct MouseMove {
  static constexpr std::uint8_t kTag = 1;
  static constexpr std::string_view kName = "MouseMove";
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const MouseMove&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("dx", s.dx);
    v("dy", s.dy);
  }
};

struct MousePress {
  static constexpr std::uint8_t kTag = 2;
  static constexpr std::string_view kName = "MousePress";
  std::uint8_t button = 0;
  bool operator==(const MousePress&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("button", s.button);
  }
};

struct MouseRelease {
  static constexpr std::uint8_t kTag = 3;
  static constexpr std::string_view kName = "MouseRelease";
  std::uint8_t button = 0;
  bool operator==(const MouseRelease&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("button", s.button);
  }
};

struct Scroll {
  static constexpr std::uint8_t kTag = 4;
  static constexpr std::string_view kName = "Scroll";
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Scroll&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("dx", s.dx);
    v("dy", s.dy);
  }
};

struct KeyPress {
  static constexpr std::uint8_t kTag = 5;
  static constexpr std::string_view kName = "KeyPress";
  std::uint32_t code = 0;
  bool operator==(const KeyPress&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("code", s.code);
  }
};

struct KeyRelease {
  static constexpr std::uint8_t kTag = 6;
  static constexpr std::string_view kName = "KeyRelease";
  std::uint32_t code = 0;
  bool operator==(const KeyRelease&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("code", s.code);
  }
};

struct InputFocus {
  static constexpr std::uint8_t kTag = 7;
  static constexpr std::string_view kName = "InputFocus";
  std::string device_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::string> source_device_id;
  bool operator==(const InputFocus&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("x", s.x);
    v("y", s.y);
    v("source_device_id", s.source_device_id, kTrailing);
  }
  // The log text shows the fields in declaration order, which differs here.
  template <class S, class V>
  static void visit_log_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("source_device_id", s.source_device_id);
    v("x", s.x);
    v("y", s.y);
  }
};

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

struct ScreenInfo {
  static constexpr std::uint8_t kTag = 8;
  static constexpr std::string_view kName = "ScreenInfo";
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t scale_milli = 0;
  bool operator==(const ScreenInfo&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("w", s.w);
    v("h", s.h);
    v("x", s.x);
    v("y", s.y);
    v("scale_milli", s.scale_milli);
  }
};

struct ScreenLayout {
  static constexpr std::uint8_t kTag = 26;
  static constexpr std::string_view kName = "ScreenLayout";
  std::uint64_t layout_version = 0;
  std::uint64_t layout_source_id = 0;
  std::vector<LayoutScreen> screens;
  std::vector<LayoutScreen> deleted;
  std::vector<LayoutScreen> recent;
  bool operator==(const ScreenLayout&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("layout_version", s.layout_version);
    v("layout_source_id", s.layout_source_id);
    v("screens", s.screens);
    v("deleted", s.deleted);
    v("recent", s.recent);
  }
};

struct ScreenShareState {
  static constexpr std::uint8_t kTag = 39;
  static constexpr std::string_view kName = "ScreenShareState";
  bool online = false;
  bool enabled = false;
  std::uint64_t enabled_version = 0;
  std::uint64_t enabled_source_id = 0;
  bool operator==(const ScreenShareState&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("online", s.online);
    v("enabled", s.enabled);
    v("enabled_version", s.enabled_version);
    v("enabled_source_id", s.enabled_source_id);
  }
};

struct InputDevices {
  static constexpr std::uint8_t kTag = 27;
  static constexpr std::string_view kName = "InputDevices";
  std::vector<InputDeviceInfo> devices;
  bool operator==(const InputDevices&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("devices", s.devices);
  }
};

struct InputDevicesRequest {
  static constexpr std::uint8_t kTag = 11;
  static constexpr std::string_view kName = "InputDevicesRequest";
  bool operator==(const InputDevicesRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

struct InputDeviceSharing {
  static constexpr std::uint8_t kTag = 28;
  static constexpr std::string_view kName = "InputDeviceSharing";
  std::string owner_device_id;
  std::string input_device_id;
  bool shared = false;
  std::uint64_t sharing_version = 0;
  std::uint64_t sharing_source_id = 0;
  bool operator==(const InputDeviceSharing&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("owner_device_id", s.owner_device_id);
    v("input_device_id", s.input_device_id);
    v("shared", s.shared);
    v("sharing_version", s.sharing_version);
    v("sharing_source_id", s.sharing_source_id);
  }
};

struct ReleaseCursor {
  static constexpr std::uint8_t kTag = 9;
  static constexpr std::string_view kName = "ReleaseCursor";
  bool operator==(const ReleaseCursor&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

struct Heartbeat {
  static constexpr std::uint8_t kTag = 10;
  static constexpr std::string_view kName = "Heartbeat";
  bool operator==(const Heartbeat&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

// password_hash: the proof with role "bulk" (see Auth).
struct BulkAuth {
  static constexpr std::uint8_t kTag = 29;
  static constexpr std::string_view kName = "BulkAuth";
  std::string group_id;
  std::array<std::uint8_t, 32> password_hash{};
  std::string device_id;
  bool operator==(const BulkAuth&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("password_hash", s.password_hash, kSecret);
    v("device_id", s.device_id);
  }
};

struct BulkAuthOk {
  static constexpr std::uint8_t kTag = 30;
  static constexpr std::string_view kName = "BulkAuthOk";
  std::string device_id;
  std::string group_id;
  bool operator==(const BulkAuthOk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("group_id", s.group_id);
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

struct ScreenshotRequest {
  static constexpr std::uint8_t kTag = 46;
  static constexpr std::string_view kName = "ScreenshotRequest";
  std::uint64_t request_id = 0;
  bool operator==(const ScreenshotRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("request_id", s.request_id);
  }
};

using Message = std::variant<
    Discovery,
    Auth,
    AuthOk,
    AuthFail,
    Routed,
    MouseMove,
    MousePress,
    MouseRelease,
    Scroll,
    KeyPress,
    KeyRelease,
    InputFocus,
    ClipText,
    ClipTextOffer,
    ClipTextRequest,
    ClipTextStart,
    ClipTextChunk,
    ClipTextEnd,
    ClipFileStart,
    ClipFileChunk,
    ClipFileEnd,
    ClipFileList,
    ClipFilesOffer,
    ClipFilesRequest,
    ClipFilesRequestRange,
    ClipFilesEnd,
    ClipImageStart,
    ClipImageEncodedStart,
    ClipImageOffer,
    ClipImageRequest,
    ClipImageChunk,
    ClipImageEnd,
    ScreenInfo,
    ScreenLayout,
    ScreenShareState,
    InputDevices,
    InputDevicesRequest,
    InputDeviceSharing,
    ReleaseCursor,
    Heartbeat,
    BulkAuth,
    BulkAuthOk,
    ClipFilesCancel,
    ClipFilesMoved,
    ScreenshotRequest>;

inline constexpr std::size_t kMessageVariantCount = std::variant_size_v<Message>;
static_assert(kMessageVariantCount == 45);

// The tag of a variant, from its table; checked once here: 1 to 46, never 0
// or 20, no tag twice.
namespace detail {
template <std::size_t... I>
constexpr bool tags_are_sound(std::index_sequence<I...>) {
  constexpr std::array<std::uint8_t, sizeof...(I)> tags{std::variant_alternative_t<I, Message>::kTag...};
  for (std::size_t a = 0; a < tags.size(); ++a) {
    if (tags[a] == 0 || tags[a] == 20 || tags[a] > 46) return false;
    for (std::size_t b = a + 1; b < tags.size(); ++b)
      if (tags[a] == tags[b]) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::tags_are_sound(std::make_index_sequence<kMessageVariantCount>{}));

std::uint8_t message_tag(const Message& m);
std::string_view message_kind_name(const Message& m);

}  // namespace pondrel::net
