#include "wire/message_summary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/optional_text.hpp"
#include "wire/codec.hpp"
#include "wire/image_formats.hpp"

namespace pondrel::wire {

namespace {

std::string files_request(std::uint64_t batch, std::uint64_t transfer, const std::optional<std::uint64_t>& file,
                          std::uint64_t target) {
  return fmt::format("batch={} transfer={} source_path_id={} target_path_id={}", batch, transfer, debug_optional(file),
                     target);
}

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for clang 14 (the fuzz build), which deduces no aggregate.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

std::string message_summary(const Message& m) {
  return std::visit(
      overloaded{
          [](const Discovery& v) { return fmt::format("device={} advertised={}", v.device_id, v.addr.to_string()); },
          [](const Auth& v) {
            return fmt::format("device={} machine={} listen_port={}", v.device_id, v.machine_name, v.listen_port);
          },
          [](const AuthOk& v) {
            return fmt::format("device={} machine={} listen_port={}", v.device_id, v.machine_name, v.listen_port);
          },
          [](const AuthFail& v) { return fmt::format("device={} machine={}", v.device_id, v.machine_name); },
          [](const Routed& v) {
            return fmt::format("origin={} seq={} ttl={} target={} payload_bytes={}", v.origin_device_id, v.origin_seq,
                               v.ttl, v.target_device_id.value_or("*"), v.payload.size());
          },
          [](const MouseMove& v) { return fmt::format("dx={} dy={}", v.dx, v.dy); },
          [](const MousePress& v) { return fmt::format("button={} kind=press", v.button); },
          [](const MouseRelease& v) { return fmt::format("button={} kind=release", v.button); },
          [](const Scroll& v) { return fmt::format("scroll_dx={} scroll_dy={}", v.dx, v.dy); },
          [](const KeyPress& v) { return fmt::format("code={} kind=press", v.code); },
          [](const KeyRelease& v) { return fmt::format("code={} kind=release", v.code); },
          [](const InputFocus& v) {
            return fmt::format("device={} source={} x={} y={}", v.device_id, v.source_device_id.value_or("-"), v.x,
                               v.y);
          },
          [](const ClipText& v) { return fmt::format("text_bytes={}", v.data.size()); },
          [](const ClipTextOffer& v) {
            return fmt::format("text_offer={} size={} checksum={}", v.offer_id, v.size, v.checksum);
          },
          [](const ClipTextRequest& v) { return fmt::format("text_offer={} transfer={}", v.offer_id, v.transfer_id); },
          [](const ClipTextStart& v) { return fmt::format("text={} size={} checksum={}", v.id, v.size, v.checksum); },
          [](const ClipTextChunk& v) { return fmt::format("text={} seq={} bytes={}", v.id, v.seq, v.data.size()); },
          [](const ClipTextEnd& v) { return fmt::format("text={}", v.id); },
          [](const ClipFileStart& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={} size={}", v.transfer_id, v.id,
                               v.target_id, v.size);
          },
          [](const ClipFileChunk& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={} seq={} bytes={}", v.transfer_id, v.id,
                               v.target_id, v.seq, v.data.size());
          },
          [](const ClipFileEnd& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={}", v.transfer_id, v.id, v.target_id);
          },
          [](const ClipFileList& v) { return fmt::format("files={}", v.files.size()); },
          [](const ClipFilesOffer& v) { return fmt::format("batch={} files={}", v.batch_id, v.files.size()); },
          [](const ClipFilesRequest& v) { return files_request(v.batch_id, v.transfer_id, v.file_id, v.target_id); },
          [](const ClipFilesRequestRange& v) {
            return files_request(v.batch_id, v.transfer_id, v.file_id, v.target_id) +
                   fmt::format(" offset={} length={}", v.offset, v.length);
          },
          [](const ClipFilesEnd& v) { return fmt::format("batch={} transfer={}", v.batch_id, v.transfer_id); },
          [](const ClipFilesCancel& v) { return fmt::format("batch={} transfer={}", v.batch_id, v.transfer_id); },
          [](const ClipFilesMoved& v) { return fmt::format("batch={}", v.batch_id); },
          [](const ClipImageStart& v) {
            return fmt::format("image={} {}x{} size={}", v.id, v.width, v.height, v.size);
          },
          [](const ClipImageEncodedStart& v) {
            return fmt::format("image={} format={} size={}", v.id, v.format, v.size);
          },
          [](const ClipImageOffer& v) {
            return fmt::format("image_offer={} formats=[{}]", v.offer_id, fmt::join(v.formats, ", "));
          },
          [](const ClipImageRequest& v) {
            return fmt::format("image_offer={} transfer={} format={}", v.offer_id, v.transfer_id, v.format);
          },
          [](const ClipImageChunk& v) { return fmt::format("image={} seq={} bytes={}", v.id, v.seq, v.data.size()); },
          [](const ClipImageEnd& v) { return fmt::format("image={}", v.id); },
          [](const ScreenInfo& v) {
            return fmt::format("screen={}x{} at=({}, {}) scale={}", v.w, v.h, v.x, v.y, v.scale_milli);
          },
          [](const ScreenLayout& v) {
            return fmt::format("source={} version={} screens={} deleted={} recent={}", v.layout_source_id,
                               v.layout_version, v.screens.size(), v.deleted.size(), v.recent.size());
          },
          [](const ScreenShareState& v) {
            return fmt::format("online={} enabled={} source={} version={}", v.online, v.enabled, v.enabled_source_id,
                               v.enabled_version);
          },
          [](const InputDevices& v) { return fmt::format("devices={}", v.devices.size()); },
          [](const InputDeviceSharing& v) {
            return fmt::format("owner={} input_device={} shared={} source={} version={}", v.owner_device_id,
                               v.input_device_id, v.shared, v.sharing_source_id, v.sharing_version);
          },
          [](const BulkAuth& v) { return fmt::format("device={}", v.device_id); },
          [](const BulkAuthOk& v) { return fmt::format("device={}", v.device_id); },
          [](const ScreenshotRequest& v) { return fmt::format("request={}", v.request_id); },
          [](const auto&) { return std::string(); },
      },
      m);
}

std::string clipboard_detail(const Message& m) {
  return std::visit(
      overloaded{
          [](const ClipTextOffer& v) { return fmt::format("text_offer={}", v.offer_id); },
          [](const ClipTextRequest& v) { return fmt::format("text_offer={} transfer={}", v.offer_id, v.transfer_id); },
          [](const ClipTextStart& v) { return fmt::format("text={}", v.id); },
          [](const ClipTextChunk& v) { return fmt::format("text={}", v.id); },
          [](const ClipTextEnd& v) { return fmt::format("text={}", v.id); },
          [](const ClipFileStart& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={}", v.transfer_id, v.id, v.target_id);
          },
          [](const ClipFileChunk& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={}", v.transfer_id, v.id, v.target_id);
          },
          [](const ClipFileEnd& v) {
            return fmt::format("transfer={} source_path_id={} target_path_id={}", v.transfer_id, v.id, v.target_id);
          },
          [](const ClipFilesOffer& v) { return fmt::format("batch={}", v.batch_id); },
          [](const ClipFilesRequest& v) { return files_request(v.batch_id, v.transfer_id, v.file_id, v.target_id); },
          [](const ClipFilesRequestRange& v) {
            return files_request(v.batch_id, v.transfer_id, v.file_id, v.target_id) +
                   fmt::format(" offset={} length={}", v.offset, v.length);
          },
          [](const ClipFilesEnd& v) { return fmt::format("batch={} transfer={}", v.batch_id, v.transfer_id); },
          [](const ClipFilesCancel& v) { return fmt::format("batch={} transfer={}", v.batch_id, v.transfer_id); },
          [](const ClipImageStart& v) { return fmt::format("image={}", v.id); },
          [](const ClipImageEncodedStart& v) { return fmt::format("image={}", v.id); },
          [](const ClipImageChunk& v) { return fmt::format("image={}", v.id); },
          [](const ClipImageEnd& v) { return fmt::format("image={}", v.id); },
          [](const ClipImageOffer& v) { return fmt::format("image_offer={}", v.offer_id); },
          [](const ClipImageRequest& v) {
            return fmt::format("image_offer={} transfer={} format={}", v.offer_id, v.transfer_id,
                               image_format_name(v.format));
          },
          [](const auto&) { return std::string(); },
      },
      m);
}

std::string message_kind_and_size(const Message& m) {
  return fmt::format("msg={} bytes={}", message_kind_name(m), encode_message(m).size());
}

}  // namespace pondrel::wire
