#pragma once
// What this machine keeps of files it offered to its peers: one source per
// offered file (where it lives here and what it looked like when the user
// copied it), shared by the offer's record and every send that reads it.
// A source is never changed after the manifest is built, so senders hold
// the batch's sources by a shared pointer without a lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "clipboard_engine/file_deliveries.hpp"

namespace pondrel::clipboard_engine {

// A modification time as the file system gives it, kept to compare with the
// file's metadata when it is sent: a file edited after the copy is not sent.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct FileSource {
  std::filesystem::path source_path;  // absolute
  std::string name;                   // the entry's name, sent in the file's start message
  std::string relative_path;
  std::optional<FileTime> modified;   // read when the manifest was built
  std::uint64_t source_id = 0;
  std::uint64_t size = 0;
};

// By source id.
using FileSources = std::map<std::uint64_t, FileSource>;

struct LocalFileOffer {
  std::shared_ptr<const FileSources> sources;
  bool cut = false;             // the user cut rather than copied
  bool delete_pending = false;  // a move was reported while a send still ran
  // Device ids of the peers whose move report waits for the running sends.
  std::set<std::string> move_reporters{};
  // What each peer got of the batch; a move report counts only from a peer
  // that got it all.
  FileDeliveries deliveries{};
};

}  // namespace pondrel::clipboard_engine
