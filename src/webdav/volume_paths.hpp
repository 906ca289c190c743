#pragma once
// Where each entry of a batch shows on the volume: its relative path with
// every piece made safe. Peers' names that differ only in what the
// sanitizer replaces ("a?b", "a_b") or in case ("A", "a", which a Mac's
// disk does not tell apart) would land on one path, and the later entry
// would hide the earlier; so within each folder of a batch the first entry
// keeps its name and a later one gets the next free "stem (n).ext", as
// files received into the cache do. A folder's entries follow the folder's
// own name.
//
// What a caller may rely on: one path per entry, in the entries' order; no
// two paths are equal; no piece is empty, "." or ".."; an entry without a
// relative path uses its name. Pure: nothing is touched.
#include <span>
#include <string>
#include <vector>

#include "wire/records.hpp"

namespace pondrel::webdav {

std::vector<std::string> volume_relative_paths(std::span<const wire::ClipFileEntry> entries);

}  // namespace pondrel::webdav
