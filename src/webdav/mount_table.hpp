#pragma once
// Reading the system's mount table (the output of /sbin/mount): which
// folders are mounted, and which of them are clipboard volumes below the
// cache root. Pure, so the matching rules are tested on fixed text.
//
// What a caller may rely on: a folder counts as mounted only when a line's
// mount point is that whole path (".../run-1-2" never matches a line for
// ".../run-1-23"), compared component by component.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pondrel::webdav {

// The mount point of each line that has " on " and, after it, " (".
std::vector<std::string> mount_points(std::string_view mount_output);

bool mount_table_has(std::string_view mount_output, const std::filesystem::path& folder);

// Mount points of lines that mention "RemoteClipboard" and lie below
// `root`, in the table's order.
std::vector<std::filesystem::path> clipboard_mounts_below(std::string_view mount_output,
                                                          const std::filesystem::path& root);

// `path` is `root` or lies inside it, compared component by component.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace pondrel::webdav
