#include <gtest/gtest.h>

#include "wire/message_text.hpp"

namespace pondrel::wire {
namespace {

TEST(MessageLogText, ReadsByTheTable) {
  LayoutScreen screen;
  screen.id.value = LayoutScreenId::Peer{"m2", SocketAddr::parse("[fe80::1]:19877").value()};
  screen.device_id = "m2";
  screen.label = "Desk \"B\"";
  screen.scale_milli = 2000;
  struct Case {
    Message m;
    std::string_view text;
  };
  const Case cases[] = {
      {MouseMove{3, -1}, "MouseMove { dx: 3, dy: -1 }"},
      {Heartbeat{}, "Heartbeat"},
      // Declaration order, not wire order.
      {InputFocus{"a", 1, 2, "b"}, "InputFocus { device_id: \"a\", source_device_id: Some(\"b\"), x: 1, y: 2 }"},
      {InputFocus{"a", 1, 2, std::nullopt}, "InputFocus { device_id: \"a\", source_device_id: None, x: 1, y: 2 }"},
      {Discovery{"g\n", "d", SocketAddr::v4(10, 0, 0, 2, 19877), {19877, 19878}},
       "Discovery { group_id: \"g\\n\", device_id: \"d\", addr: 10.0.0.2:19877, ports: [19877, 19878] }"},
      {ClipImageOffer{9, {1, 2}}, "ClipImageOffer { offer_id: 9, formats: [1, 2] }"},
      {MousePress{255}, "MousePress { button: 255 }"},
      {ClipFilesOffer{4, {ClipFileEntry{1, ClipFileKind::Directory, std::nullopt, "x", "x", 0, 0}}, false},
       "ClipFilesOffer { batch_id: 4, files: [ClipFileEntry { id: 1, kind: Directory, parent_id: None, "
       "name: \"x\", relative_path: \"x\", size: 0, checksum: 0 }], cut: false }"},
      {InputDevices{{InputDeviceInfo{"k1", "Board", InputDeviceKind::Mouse, true}}},
       "InputDevices { devices: [InputDeviceInfo { id: \"k1\", name: \"Board\", kind: Mouse, shared: true }] }"},
      {ScreenLayout{1, 2, {screen}, {}, {}},
       "ScreenLayout { layout_version: 1, layout_source_id: 2, screens: [LayoutScreen { id: Peer { "
       "device_id: \"m2\", addr: [fe80::1]:19877 }, device_id: Some(\"m2\"), label: \"Desk \\\"B\\\"\", "
       "online: false, enabled: false, enabled_version: 0, enabled_source_id: 0, x: 0, y: 0, w: 0, h: 0, "
       "scale_milli: 2000 }], deleted: [], recent: [] }"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_log_text(c.m), c.text);
}

TEST(MessageLogText, NeverShowsTheAuthProofOrClipboardPayloads) {
  Auth auth{"office", {}, "d1", "mac", 2, 19877};
  auth.password_hash.fill(0xAB);
  BulkAuth bulk{"office", {}, "d1"};
  bulk.password_hash.fill(0xAB);
  struct Case {
    Message m;
    std::string_view text;
  };
  const Case cases[] = {
      {auth, "Auth { group_id: \"office\", password_hash: <redacted>, device_id: \"d1\", machine_name: \"mac\", "
             "peer_count: 2, listen_port: 19877 }"},
      {bulk, "BulkAuth { group_id: \"office\", password_hash: <redacted>, device_id: \"d1\" }"},
      {ClipText{"my secret"}, "ClipText { data: <9 bytes> }"},
      {ClipTextChunk{5, 0, {1, 2, 3}}, "ClipTextChunk { id: 5, seq: 0, data: <3 bytes> }"},
      {ClipFileChunk{1, 2, 3, 4, {9}}, "ClipFileChunk { transfer_id: 1, id: 2, target_id: 3, seq: 4, data: <1 bytes> }"},
      {ClipImageChunk{1, 2, {}}, "ClipImageChunk { id: 1, seq: 2, data: <0 bytes> }"},
      // An envelope may carry any of the above.
      {Routed{"o", 7, std::nullopt, 16, "t", {15, 2, 'h', 'i'}},
       "Routed { origin_device_id: \"o\", origin_seq: 7, origin_addr: None, ttl: 16, "
       "target_device_id: Some(\"t\"), payload: <4 bytes> }"},
  };
  for (const auto& c : cases) {
    std::string text = message_log_text(c.m);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find("171"), std::string::npos);  // 0xAB
  }
}

}  // namespace
}  // namespace pondrel::wire
