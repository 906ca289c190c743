#pragma once
// What each peer has been sent of one offered batch, so that a peer's report
// that it moved a cut batch deletes the user's files only when that very
// peer got every one of them whole. A peer that never asked for the batch,
// or got only part of it, cannot make this machine delete anything.
//
// A send counts from its start message to its end message, all its chunks
// queued; a send that failed, was cancelled or ended short adds nothing.
// Ranges add up: a file read by a peer in pieces counts as whole once the
// pieces cover it. Every send first checks that its source is unchanged, so
// all pieces recorded for a file are pieces of the same content.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace pondrel::clipboard_engine {

class FileDeliveries {
 public:
  // Disjoint pieces of one file kept per peer; beyond this many, new pieces
  // that touch none of them are not kept (the file then never counts whole
  // for that peer, which keeps its sources).
  static constexpr std::size_t kMaxPiecesPerFile = 1024;

  // `length` bytes of the file from `offset` reached the peer's queue, start
  // to end. An empty piece still records that a send of the file ended,
  // which is all an empty file needs.
  void record(const std::string& peer, std::uint64_t source_id, std::uint64_t offset, std::uint64_t length);

  // Whether the peer was sent the whole file, at the size it had when copied.
  bool whole(const std::string& peer, std::uint64_t source_id, std::uint64_t size) const;

 private:
  struct Coverage {
    std::map<std::uint64_t, std::uint64_t> pieces;  // first byte -> one past the last; disjoint, never touching
    bool ended = false;
    bool covers(std::uint64_t size) const;
  };
  std::map<std::string, std::map<std::uint64_t, Coverage>> peers_;
};

}  // namespace pondrel::clipboard_engine
