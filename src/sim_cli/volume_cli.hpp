#pragma once
// pondrel-sim verbs that read files the way an application does: through
// the pasteboard's file URLs, mounted WebDAV volumes and the File Provider
// folders.
#include <string>
#include <vector>

namespace pondrel::sim_cli {

// paste-files DEST: Command+V on the tap, then every pasted file URL
// copied into DEST as the Finder does (through the volume when the URL
// lies on one, through the File Provider host when it lies in a domain's
// folder); with no file URLs, the pasteboard's file promises kept into
// DEST. An item that fails leaves nothing in DEST.
int cmd_paste_files(const std::vector<std::string>& args);
// volume ls PATH | volume cat PATH: a folder's items or a file's bytes on
// a mounted volume.
int cmd_volume(const std::vector<std::string>& args);

}  // namespace pondrel::sim_cli
