#pragma once
// Reading a file that another local process may have put in our path (a
// command file, an options file). Such a name can hold a FIFO, which blocks
// an ordinary open until someone writes to it, a device such as /dev/zero,
// which never ends, or a link to either. read_regular_file never blocks on
// the open, takes only a regular file, and reads at most its bound, so the
// caller's thread neither stalls nor runs out of memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/error.hpp"

namespace pondrel {

enum class Links {
  Refuse,  // a symbolic link at the path itself is refused
  Follow,  // a link is followed; what it names must still be a regular file
};

// The whole file when it is a regular file of at most max_bytes. Errors:
// NotFound when the path names nothing; InvalidInput for a link (with
// Links::Refuse) or anything that is not a regular file; InvalidData for a
// file larger than max_bytes (also one that grows past it while read); the
// system's error for any other failure. The error text says which, for a log
// line.
Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes, Links links);

}  // namespace pondrel
