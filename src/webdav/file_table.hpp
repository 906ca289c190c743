#pragma once
// The files one WebDAV server answers for, by volume key ("<batch hex>/
// <sanitised relative path>"). The install writes it; every connection
// thread reads it. Entries are shared: a GET keeps its entry while the
// table moves on to a later batch.
//
// What a caller may rely on: the table's mutex is held only for look-ups,
// listings and the install's purge-and-insert, never during a transfer;
// the counters of an entry are atomic and may be read without it. Entries
// registered together share one batch authorization, so a paste that opens
// one file of a folder opens the rest of it for the same time.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/queued_send.hpp"

namespace pondrel::clipboard {
class IdMaker;               // clipboard/ids.hpp
class TransferProgressSlot;  // clipboard/transfer_progress.hpp
}  // namespace pondrel::clipboard

namespace pondrel::clipboard_engine {
struct ExactStreamReceivers;  // clipboard_engine/receive_state.hpp
}  // namespace pondrel::clipboard_engine

namespace pondrel::webdav {

enum class EntryKind { File, Directory };

// Unix ms until which every file of one registered batch may be read; 0 =
// never opened. It only grows.
using BatchAuthorization = std::shared_ptr<std::atomic<std::uint64_t>>;

inline BatchAuthorization new_batch_authorization() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

struct WebDavFileEntry {
  std::optional<std::uint64_t> parent_id;
  std::string name;
  std::string relative_path;
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  EntryKind kind = EntryKind::File;
  std::string batch_folder;
  std::string display_name;
  // What a read of the file reaches in the clipboard's record: the channel
  // its requests go out on, where it registers the stream it reads (set for
  // every entry a read may find), and where it shows its progress (none:
  // nowhere).
  clipboard_engine::OutboundSender outbound;
  std::shared_ptr<clipboard::IdMaker> ids;  // where its requests' transfer ids come from
  std::shared_ptr<clipboard_engine::ExactStreamReceivers> receivers;
  std::shared_ptr<clipboard::TransferProgressSlot> progress;
  std::uint64_t batch_id = 0;
  std::uint64_t path_id = 0;
  std::mutex materialized_mutex;
  std::optional<std::string> materialized_path;  // guarded by materialized_mutex
  std::atomic<std::uint64_t> active_requests{0};
  std::atomic<std::uint64_t> authorized_until_ms{0};
  // Shared by the entries of one registration; an entry made alone has its own.
  BatchAuthorization batch_authorized_until_ms = new_batch_authorization();
};

using SharedEntry = std::shared_ptr<WebDavFileEntry>;
using TableMap = std::map<std::string, SharedEntry>;

struct FileTable {
  std::mutex mutex;
  TableMap entries;  // guarded by mutex
};

using SharedTable = std::shared_ptr<FileTable>;

// The batch folder of every entry, one per entry, in table order.
std::vector<std::string> table_batch_folders(const TableMap& table);

// The keys right below `key` ("" for the root) that have entries or lie
// above one, sorted and without repeats.
std::vector<std::string> child_keys(const TableMap& table, const std::string& key);

// "\"pondrel-<batch hex>-<id hex>-<size>\"".
std::string webdav_etag(const WebDavFileEntry& entry);

// 16 lower-case hex digits with leading zeros.
std::string hex16(std::uint64_t value);

}  // namespace pondrel::webdav
