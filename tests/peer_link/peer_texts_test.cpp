// What a peer's messages bring to the core, within the text bounds: names
// and labels cut on a character boundary, records with ids too long left
// out, whatever else is in the event untouched.
#include <gtest/gtest.h>

#include <string>

#include "peer_link/peer_texts.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::peer_link {
namespace {

using wire::kMaxNameBytes;

TEST(PeerTexts, TextsAreCutOnACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";        // two bytes
  const std::string emoji = "\xF0\x9F\x96\xA5";  // four bytes
  struct Case {
    const char* what;
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"short enough", "Studio Mac", 16, "Studio Mac"},
      {"exactly the bound", std::string(16, 'a'), 16, std::string(16, 'a')},
      {"plain text past the bound", std::string(20, 'a'), 16, std::string(16, 'a')},
      {"a two-byte character across the bound", std::string(15, 'a') + e_acute, 16, std::string(15, 'a')},
      {"a two-byte character ending at the bound", std::string(14, 'a') + e_acute + "b", 16,
       std::string(14, 'a') + e_acute},
      {"a four-byte character across the bound", std::string(13, 'a') + emoji, 16, std::string(13, 'a')},
      {"a byte that is not UTF-8 counts as one", std::string(15, 'a') + "\xFF" + "b", 16,
       std::string(15, 'a') + "\xFF"},
      {"a cut-short sequence at the bound", std::string(15, 'a') + "\xF0\x9F" + "cd", 16,
       std::string(15, 'a')},
      {"nothing left", emoji, 3, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(wire::cut_text(text, c.max), c.text != c.want) << c.what;
    EXPECT_EQ(text, c.want) << c.what;
  }
}

wire::LayoutScreen screen(std::string device, std::string label) {
  wire::LayoutScreen s;
  s.id.value = wire::LayoutScreenId::Peer{device, SocketAddr::v4(192, 0, 2, 5, 19877)};
  s.device_id = std::move(device);
  s.label = std::move(label);
  s.w = 1920;
  return s;
}

TEST(PeerTexts, EventsKeepBoundedNamesAndLeaveOutRecordsWithIdsTooLong) {
  const std::string long_name(15000, 'N');
  const std::string long_id(wire::kMaxDeviceIdBytes + 1, 'd');
  const SocketAddr from = SocketAddr::v4(192, 0, 2, 7, 19877);

  PeerEvent connected = PeerConnected{"dev-peer", long_name, "desk", from, true};
  bound_peer_texts(connected);
  EXPECT_EQ(std::get<PeerConnected>(connected),
            (PeerConnected{"dev-peer", std::string(kMaxNameBytes, 'N'), "desk", from, true}));

  // A screen whose device id (or the one its id names) is too long goes; the
  // others keep everything but the end of a long label.
  wire::LayoutScreen named_by_id = screen("dev-b", "B");
  std::get<wire::LayoutScreenId::Peer>(named_by_id.id.value).device_id = long_id;
  RemoteLayout layout{"dev-peer", from, 7, 9, {screen("dev-a", long_name), screen(long_id, "X"), named_by_id},
                      {screen(long_id, "Y"), screen("dev-c", "C")}, {screen("dev-d", long_name)}, from, "dev-peer"};
  PeerEvent event = layout;
  bound_peer_texts(event);
  RemoteLayout want = layout;
  want.screens = {screen("dev-a", std::string(kMaxNameBytes, 'N'))};
  want.deleted = {screen("dev-c", "C")};
  want.recent = {screen("dev-d", std::string(kMaxNameBytes, 'N'))};
  EXPECT_EQ(std::get<RemoteLayout>(event), want);

  const std::string long_input(wire::kMaxInputDeviceIdBytes + 1, 'i');
  PeerEvent devices = RemoteInputDevices{
      "dev-peer", from,
      {{"kbd", long_name, wire::InputDeviceKind::Keyboard, true}, {long_input, "Mouse", wire::InputDeviceKind::Mouse, false},
       {"mouse", "Mouse", wire::InputDeviceKind::Mouse, false}}};
  bound_peer_texts(devices);
  EXPECT_EQ(std::get<RemoteInputDevices>(devices),
            (RemoteInputDevices{"dev-peer",
                                from,
                                {{"kbd", std::string(kMaxNameBytes, 'N'), wire::InputDeviceKind::Keyboard, true},
                                 {"mouse", "Mouse", wire::InputDeviceKind::Mouse, false}}}));
}

}  // namespace
}  // namespace pondrel::peer_link
