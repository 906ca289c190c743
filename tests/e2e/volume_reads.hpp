#pragma once
// Reading a core's WebDAV volume as the desk's applications do, for the
// tests of remote files: where the volume was mounted from, a reader that
// takes its time (a previewer, an indexer) asking the core's server itself,
// and files whose bytes tell every offset apart.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "e2e/cores.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {

// The URL the core's volume was mounted from, and the folder of the batch on
// it (empty when the desk could not list it).
struct MountedBatch {
  std::string url;
  std::string batch;
};
MountedBatch mounted_batch(Core& reader);

// A small receive buffer, and a little now and then.
class SlowVolumeReader {
 public:
  // `url` as mounted, "http://127.0.0.1:<port>/<secret>/"; `key` below it.
  SlowVolumeReader(const std::string& url, const std::string& key);
  ~SlowVolumeReader();
  SlowVolumeReader(const SlowVolumeReader&) = delete;
  SlowVolumeReader& operator=(const SlowVolumeReader&) = delete;

  bool connected() const { return connected_; }
  // Up to `n` bytes, waiting at most `wait` for each piece; false once the
  // server closed.
  bool read_some(std::size_t n, std::chrono::milliseconds wait);
  // Whether the answer's head is in, with the first bytes of the file.
  bool reading();
  // Everything up to the server's close, read at once.
  void read_rest(std::chrono::milliseconds limit);
  std::string status() const { return received_.substr(0, received_.find("\r\n")); }
  std::string body() const;

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

// Bytes that tell every offset apart, so a piece in the wrong place shows.
void write_numbered(const fs::path& path, std::size_t size, std::uint64_t seed);

}  // namespace pondrel::e2e
