#include "incoming_dispatch/incoming_groups.hpp"

#include <array>

namespace pondrel::incoming_dispatch {

namespace {

using G = IncomingGroup;

// In the declaration order of Message.
constexpr std::array kGroups = {
    G::AlreadyHandled,  // Discovery
    G::AlreadyHandled,  // Auth
    G::AlreadyHandled,  // AuthOk
    G::AlreadyHandled,  // AuthFail
    G::Input,           // Routed
    G::Input,           // MouseMove
    G::Input,           // MousePress
    G::Input,           // MouseRelease
    G::Input,           // Scroll
    G::Input,           // KeyPress
    G::Input,           // KeyRelease
    G::Input,           // InputFocus
    G::Clipboard,       // ClipText
    G::Clipboard,       // ClipTextOffer
    G::Clipboard,       // ClipTextRequest
    G::Clipboard,       // ClipTextStart
    G::Clipboard,       // ClipTextChunk
    G::Clipboard,       // ClipTextEnd
    G::Clipboard,       // ClipFileStart
    G::Clipboard,       // ClipFileChunk
    G::Clipboard,       // ClipFileEnd
    G::Clipboard,       // ClipFileList
    G::Clipboard,       // ClipFilesOffer
    G::Clipboard,       // ClipFilesRequest
    G::Clipboard,       // ClipFilesRequestRange
    G::Clipboard,       // ClipFilesEnd
    G::Clipboard,       // ClipImageStart
    G::Clipboard,       // ClipImageEncodedStart
    G::Clipboard,       // ClipImageOffer
    G::Clipboard,       // ClipImageRequest
    G::Clipboard,       // ClipImageChunk
    G::Clipboard,       // ClipImageEnd
    G::AlreadyHandled,  // ScreenInfo
    G::AlreadyHandled,  // ScreenLayout
    G::AlreadyHandled,  // ScreenShareState
    G::AlreadyHandled,  // InputDevices
    G::AlreadyHandled,  // InputDevicesRequest
    G::AlreadyHandled,  // InputDeviceSharing
    G::Input,           // ReleaseCursor
    G::AlreadyHandled,  // Heartbeat
    G::Input,           // BulkAuth
    G::Input,           // BulkAuthOk
    G::Clipboard,       // ClipFilesCancel
    G::Clipboard,       // ClipFilesMoved
    G::AlreadyHandled,  // ScreenshotRequest
};
static_assert(kGroups.size() == std::variant_size_v<wire::Message>, "one group per message kind");

}  // namespace

IncomingGroup incoming_group(const wire::Message& m) { return kGroups[m.index()]; }

}  // namespace pondrel::incoming_dispatch
