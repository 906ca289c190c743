#pragma once
// The WebDAV clipboard volume this process mounts for pasted files. Core
// stop calls unmount_webdav_clipboard_volume at its step of the stop
// sequence; it is safe to call again and then finds nothing to unmount.
// This machine mounts no volume yet, so for now there is never anything to
// unmount; the call keeps its place in the stop sequence for when it does.
namespace pondrel::mac::clipboard {

inline void unmount_webdav_clipboard_volume() {}

}  // namespace pondrel::mac::clipboard
