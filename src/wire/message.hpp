#pragma once
// Everything one core says to another. Each variant is a plain struct with
// its fixed one-byte wire tag, its name and its field table (wire order);
// the encoder, the decoder and the log text are all driven by that table.
// The variant's position in Message (the declaration index) is not its tag:
// the traffic classes name ranges of the declaration order, the wire carries
// the tag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "wire/clip_file_messages.hpp"
#include "wire/clip_image_messages.hpp"
#include "wire/clip_text_messages.hpp"
#include "wire/control_messages.hpp"
#include "wire/device_messages.hpp"
#include "wire/handshake_messages.hpp"
#include "wire/input_messages.hpp"
#include "wire/screen_messages.hpp"

namespace pondrel::wire {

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

}  // namespace pondrel::wire
