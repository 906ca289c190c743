#pragma once
// An offering machine with real files in a temporary folder, offered as
// batches the test puts straight into the offer table (as the poll thread
// would), peers' requests handed to the engine under the peer's device id,
// and the outbound channel drained by the test.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/file_send.hpp"
#include "engine_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine::testing {

// What one transfer of one file brought: its start, its chunks' bytes and
// sequence numbers, and whether its end came.
struct ReceivedFile {
  std::optional<wire::ClipFileStart> start;
  std::string bytes;
  std::vector<std::uint32_t> seqs;
  std::vector<std::size_t> chunk_sizes;
  bool ended = false;
};

struct Drained {
  std::map<std::uint64_t, ReceivedFile> files;  // by source id
  std::vector<wire::ClipFilesEnd> batch_ends;
  std::size_t messages = 0;
};

class FileSendTest : public EngineTest {
 protected:
  // A file with these bytes, and its source as the manifest records it.
  FileSource make_file(const std::string& name, const std::string& bytes, std::uint64_t source_id) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return source_of(path, name, source_id);
  }
  static FileSource source_of(const std::filesystem::path& path, const std::string& name, std::uint64_t source_id) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    FileSource s;
    s.source_path = path;
    s.name = name;
    s.relative_path = name;
    s.modified = FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    s.source_id = source_id;
    s.size = static_cast<std::uint64_t>(st.st_size);
    return s;
  }

  // A sparse file: large on paper, cheap to make and to read.
  FileSource sparse_file(const std::string& name, std::uint64_t size, std::uint64_t source_id) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    return source_of(path, name, source_id);
  }

  void offer(std::uint64_t batch_id, const std::vector<FileSource>& sources, bool cut) {
    auto table = std::make_shared<FileSources>();
    for (const auto& s : sources) table->emplace(s.source_id, s);
    LocalFileOffer o;
    o.sources = std::move(table);
    o.cut = cut;
    std::lock_guard lock(shared_->local_file_offers->mutex);
    shared_->local_file_offers->map.insert_or_assign(batch_id, std::move(o));
  }
  bool offered(std::uint64_t batch_id) {
    std::lock_guard lock(shared_->local_file_offers->mutex);
    return shared_->local_file_offers->map.contains(batch_id);
  }

  // Replaces the outbound channel by one of this capacity; a small one
  // holds a sender thread inside its file until the test reads.
  void use_outbound_capacity(std::size_t capacity) {
    auto [tx, rx] = channel::make_channel<Outgoing>(capacity);
    set_outbound(*shared_, tx);
    sender_ = std::move(tx);
    outbound_ = std::move(rx);
  }

  // A peer of the test, known by its device id alone.
  static PeerId peer_id(const std::optional<std::string>& device) { return PeerId{SocketAddr{}, device}; }
  void handle_from(const wire::Message& m, const std::optional<std::string>& peer) {
    handle_clipboard_message(*shared_, m, state_, peer_id(peer));
  }

  std::size_t running_sends() {
    std::lock_guard lock(shared_->active_file_sends->mutex);
    return shared_->active_file_sends->map.size();
  }

  void collect(Drained& d, const wire::Message& m) {
    ++d.messages;
    if (auto* s = std::get_if<wire::ClipFileStart>(&m)) d.files[s->id].start = *s;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&m)) {
      auto& f = d.files[c->id];
      f.bytes.append(c->data.begin(), c->data.end());
      f.seqs.push_back(c->seq);
      f.chunk_sizes.push_back(c->data.size());
    }
    if (auto* e = std::get_if<wire::ClipFileEnd>(&m)) d.files[e->id].ended = true;
    if (auto* e = std::get_if<wire::ClipFilesEnd>(&m)) d.batch_ends.push_back(*e);
  }

  // Reads until every send has ended and the channel is empty.
  Drained drain_all() {
    Drained d;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto r = outbound_.recv_blocking_for(std::chrono::milliseconds(10));
      if (r.item) {
        collect(d, r.item->message);
        continue;
      }
      if (running_sends() == 0 && outbound_.size() == 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "sends still running";
        break;
      }
    }
    return d;
  }

  // A request from the peer, served to its end.
  Drained serve(const wire::Message& request, const std::optional<std::string>& peer) {
    handle_from(request, peer);
    return drain_all();
  }

  pondrel::testing::TempDir dir_{"pondrel-sources"};
};

// Bytes that differ from place to place, so a misplaced piece shows.
inline std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

}  // namespace pondrel::clipboard_engine::testing
