#pragma once
// A file this machine offered, opened again when a peer asks for its bytes.
// It is read only while it is still what the user copied: a regular file
// (not a link, a FIFO or a folder put in its place) with the size and
// modification time the manifest recorded. The same test decides whether a
// moved source may be deleted, so an edited file is neither sent nor lost.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "clipboard_engine/local_file_offer.hpp"
#include "common/error.hpp"

namespace pondrel::clipboard_engine {

// The modification time as the manifest records it.
FileTime file_time_of(const struct stat& st);

// A regular file with the source's recorded size and modification time;
// a source recorded without a time matches no file, since every file here
// has one.
bool matches_source(const struct stat& st, const FileSource& source);

// Owns the open file; moves, never copies.
class SourceFile {
 public:
  // Opens without following a link and without waiting on a FIFO. Fails
  // with InvalidData "clipboard source changed since copy" when the file is
  // no longer the one copied.
  static Result<SourceFile> open(const FileSource& source);

  SourceFile(SourceFile&& o) noexcept
      : fd_(o.fd_), pos_(o.pos_), sparse_(o.sparse_), hole_end_(o.hole_end_), data_end_(o.data_end_) {
    o.fd_ = -1;
  }
  SourceFile& operator=(SourceFile&& o) noexcept;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  Result<void> seek(std::uint64_t offset);
  // Fills the buffer unless the file ends first; the number of bytes read
  // (0 at the end). The holes of a sparse file read as the zeros they hold
  // without a read from the system: reading a hole would zero-fill page
  // cache for bytes that are not there, the largest part of sending a
  // mostly empty file.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);
  // The same over several buffers in turn, as if they were one: a file's
  // next chunks in one call to the system instead of one call each, which
  // here costs more than copying the chunk does.
  Result<std::size_t> read_parts(std::span<const std::span<std::uint8_t>> parts);

 private:
  SourceFile(int fd, bool sparse) : fd_(fd), sparse_(sparse) {}
  // How many bytes from pos_ on are a hole (0: data, or not known).
  std::uint64_t hole_ahead();
  int fd_ = -1;
  std::uint64_t pos_ = 0;
  bool sparse_ = false;         // fewer blocks than bytes: holes may be there
  std::uint64_t hole_end_ = 0;  // [pos_, hole_end_) is a hole when pos_ < hole_end_
  std::uint64_t data_end_ = 0;  // [pos_, data_end_) is data when pos_ < data_end_
};

}  // namespace pondrel::clipboard_engine
