#include "clipboard_engine/delayed_file_list.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "clipboard/file_names.hpp"
#include "clipboard_engine/file_promises.hpp"
#include "clipboard_engine/file_provider_offers.hpp"
#include "common/log.hpp"
#include "common/switches.hpp"
#include "common/utf8.hpp"
#include "file_provider/offer_manifest.hpp"
#include "mac/clipboard/file_list.hpp"
#include "mac/clipboard/last_look.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kDelayedFileListLog("pondrel::clipboard::platform");

void record_installed(PasteboardInstalls& installs, std::uint64_t batch_id, std::optional<std::uint32_t> sequence,
                      FileListMechanism how) {
  if (sequence) installs.change_count.store(*sequence);
  installs.file_batch.store(batch_id);
  installs.set_last_mechanism(how);
}

std::string batch_text(std::uint64_t batch_id) { return fmt::format("file batch={}", batch_id); }

// The items go on in place of the contents unless the pasteboard changed
// since it was last looked at; nothing, with its line, when it did.
Result<std::optional<std::uint32_t>> write_batch_items(ClipboardShared& shared, platform::Pasteboard& board,
                                                       std::uint64_t batch_id,
                                                       std::vector<platform::PasteboardItem> items) {
  auto done = mac::clipboard::write_peer_items(board, shared.installs->last_look, batch_text(batch_id), {},
                                               std::move(items));
  if (!done) return unexpected(done.error());
  if (done->outcome != mac::clipboard::PeerWrite::Written) return std::nullopt;
  return done->sequence;
}

// A switch whose variable is set to valid text: its value; else nothing.
std::optional<std::string> switch_value(const FileListMechanisms& m, const char* name) {
  auto v = m.env ? m.env(name) : std::nullopt;
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool switch_on(const FileListMechanisms& m, const char* name) {
  return switches::parse_switch(switch_value(m, name), false);
}

bool webdav_wanted(const FileListMechanisms& m) {
  if (auto disable = switch_value(m, "PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD"))
    return !switches::parse_switch(*disable, false);
  if (auto enable = switch_value(m, "PONDREL_ENABLE_MAC_WEBDAV_FILE_CLIPBOARD"))
    return switches::parse_switch(*enable, true);
  return true;
}

std::vector<std::shared_ptr<RemoteFileEntry>> remote_entries(ClipboardShared& shared, std::uint64_t batch_id,
                                                             const std::vector<wire::ClipFileEntry>& entries,
                                                             std::vector<SharedStream>& streams, bool cut,
                                                             const OutboundSender& outbound) {
  std::vector<std::shared_ptr<RemoteFileEntry>> out;
  std::size_t slot = 0;
  for (const auto& e : entries) {
    if (e.kind != wire::ClipFileKind::File) continue;
    if (slot == streams.size()) break;
    auto r = std::make_shared<RemoteFileEntry>();
    r->name = e.name;
    r->file_id = e.id;
    r->size = e.size;
    r->outbound = outbound;
    r->ids = shared.ids;
    r->stream = streams[slot++];
    r->progress = shared.transfer_progress;
    r->batch_id = batch_id;
    r->cut = cut;
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::shared_ptr<platform::Pasteboard>> board_of(const FileListMechanisms& m) {
  auto board = m.pasteboard ? m.pasteboard() : nullptr;
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  return board;
}

std::string visible_types(platform::Pasteboard&) {
  return fmt::format("[{}]", fmt::join(mac::clipboard::pasteboard_types(), ", "));
}

// Where the user sees each file of the batch, in batch order, from the
// domain's manager; the first error ends it.
Result<std::vector<std::filesystem::path>> file_provider_paths(std::uint64_t batch_id,
                                                               const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                                               const FileListMechanisms& m) {
  if (!m.file_provider) return fail(ErrorKind::Other, "NSFileProviderManager managerForDomain returned null");
  auto manager = mac::file_provider::file_provider_manager(*m.file_provider);
  if (!manager) return unexpected(manager.error());
  // The listing learns of the batch; how that went is not waited for.
  (*manager)->signal_enumerator(platform::kWorkingSetItemIdentifier, [](std::optional<platform::SystemError>) {});
  std::vector<std::filesystem::path> paths;
  for (const auto& f : files) {
    auto path = mac::file_provider::user_visible_path(**manager, file_provider::offer_id(batch_id, f->file_id),
                                                      m.visible_url_timeout);
    if (!path) return unexpected(path.error());
    paths.emplace_back(std::move(*path));
  }
  return paths;
}

// Nothing when the batch is to go the next way; else the install's result.
std::optional<Result<void>> install_file_provider(ClipboardShared& shared, std::uint64_t batch_id,
                                                  const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                                  const FileListMechanisms& m) {
  // A manifest that could not be written has been logged; the system may
  // still know the items (an earlier manifest of the same batch), and if it
  // does not, naming them fails below.
  (void)m.publish_file_provider(batch_id, files);
  auto paths = file_provider_paths(batch_id, files, m);
  if (!paths) {
    kDelayedFileListLog.warn("[clip:file:provider] File Provider URL clipboard unavailable batch={}: {}", batch_id,
                             paths.error().text);
    return std::nullopt;
  }
  if (paths->size() != files.size()) {
    kDelayedFileListLog.warn("[clip:file:provider] File Provider returned partial URLs batch={} expected={} got={}",
                             batch_id, files.size(), paths->size());
    return std::nullopt;
  }
  auto board = board_of(m);
  if (!board) return Result<void>(unexpected(board.error()));
  auto done = mac::clipboard::write_peer_content(
      **board, shared.installs->last_look, batch_text(batch_id), {}, [&]() -> Result<std::int64_t> {
        // The script says nothing of the count: the one read right after it
        // is taken as its own.
        if (auto written = mac::clipboard::set_clipboard_file_list_script(*paths, shared.run_tool); !written)
          return unexpected(written.error());
        return (*board)->change_count();
      });
  if (!done) return Result<void>(unexpected(done.error()));
  if (done->outcome != mac::clipboard::PeerWrite::Written) return Result<void>{};
  kDelayedFileListLog.info("[clip:file:provider] macOS File Provider clipboard installed batch={} files={}", batch_id,
                           files.size());
  record_installed(*shared.installs, batch_id, std::nullopt, FileListMechanism::FileProvider);
  return Result<void>{};
}

Result<void> install_native_promises(ClipboardShared& shared, std::uint64_t batch_id,
                                     const std::vector<std::shared_ptr<RemoteFileEntry>>& files, bool cut,
                                     const FileListMechanisms& m) {
  auto board = board_of(m);
  if (!board) return unexpected(board.error());
  std::vector<platform::PasteboardItem> items;
  std::vector<std::shared_ptr<void>> kept;
  for (const auto& f : files) {
    auto delegate = std::make_shared<FilePromiseDelegate>(f, shared.promise_writes, m.fetch);
    auto item = platform::file_promise_item(std::string(clipboard::promise_file_type(f->name)), delegate);
    if (!item) return fail(ErrorKind::Other, "NSFilePromiseProvider init returned null");
    kept.push_back(delegate);
    kept.push_back(item->provider);
    items.push_back(std::move(*item));
  }
  auto count = write_batch_items(shared, **board, batch_id, std::move(items));
  if (!count) return fail(ErrorKind::Other, "NSPasteboard refused NSFilePromiseProvider items");
  if (!*count) return {};
  shared.installs->native_promise_objects.keep(std::move(kept));
  record_installed(*shared.installs, batch_id, **count, FileListMechanism::NativePromise);
  kDelayedFileListLog.info("[clip:file] macOS native file promises installed batch={} files={} cut={}", batch_id, files.size(), cut);
  return {};
}

Result<void> install_owner_promise(ClipboardShared& shared, std::uint64_t batch_id,
                                   std::vector<std::shared_ptr<RemoteFileEntry>> files, bool cut,
                                   const FileListMechanisms& m) {
  auto board = board_of(m);
  if (!board) return unexpected(board.error());
  const std::size_t count_files = files.size();
  auto owner = std::make_shared<FilePromiseOwner>(std::move(files), batch_id, shared.paste_intent, m.fetch);
  const auto exts = owner->extensions();
  platform::PasteboardItem item;
  if (!item.set_data_provider(owner, kPromisePasteboardTypes))
    return fail(ErrorKind::Other, "NSPasteboard declareTypes failed for file promise owner");
  const auto list = platform::property_list_from_strings(exts);
  item.set_data(kPromisePasteboardTypes[4], list);
  item.set_data(kPromisePasteboardTypes[5], list);
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  auto count = write_batch_items(shared, **board, batch_id, std::move(items));
  if (!count) return fail(ErrorKind::Other, "NSPasteboard declareTypes failed for file promise owner");
  if (!*count) return {};
  shared.installs->promise_owners.keep({std::shared_ptr<void>(owner)});
  record_installed(*shared.installs, batch_id, **count, FileListMechanism::OwnerPromise);
  kDelayedFileListLog.info(
      "[clip:file] macOS pasteboard-owner file promise installed batch={} files={} cut={} exts=[{}] visible_types={}",
      batch_id, count_files, cut, fmt::join(exts, ", "), visible_types(**board));
  return {};
}

Result<void> install_delayed_items(ClipboardShared& shared, std::uint64_t batch_id,
                                   const std::vector<std::shared_ptr<RemoteFileEntry>>& files, bool cut,
                                   const FileListMechanisms& m) {
  auto board = board_of(m);
  if (!board) return unexpected(board.error());
  std::vector<platform::PasteboardItem> items;
  std::vector<std::shared_ptr<void>> kept;
  for (const auto& f : files) {
    platform::PasteboardItem item;
    auto provider = std::make_shared<FilePasteboardProvider>(f, shared.paste_intent, m.fetch);
    if (!item.set_data_provider(provider, kPromisePasteboardTypes))
      return fail(ErrorKind::Other, "NSPasteboard refused delayed file URL data provider");
    kept.push_back(std::move(provider));
    items.push_back(std::move(item));
  }
  auto count = write_batch_items(shared, **board, batch_id, std::move(items));
  if (!count) return fail(ErrorKind::Other, "NSPasteboard refused delayed file URL items");
  if (!*count) return {};
  record_installed(*shared.installs, batch_id, **count, FileListMechanism::DelayedItems);
  shared.installs->delayed_file_providers.keep(std::move(kept));
  kDelayedFileListLog.info("[clip:file] macOS delayed file offer installed batch={} files={} cut={} visible_types={}", batch_id,
            files.size(), cut, visible_types(**board));
  return {};
}

}  // namespace

FileListMechanisms default_file_list_mechanisms(std::shared_ptr<FileProviderOffers> offers,
                                                decltype(FileListMechanisms::webdav) webdav) {
  FileListMechanisms m;
  m.webdav = std::move(webdav);
  m.publish_file_provider = [offers = std::move(offers)](std::uint64_t batch_id,
                                                         const std::vector<std::shared_ptr<RemoteFileEntry>>& files) {
    return publish_file_provider_batch(batch_id, files, offers);
  };
  m.file_provider = platform::file_provider_service();
  m.pasteboard = [] { return platform::general_pasteboard(); };
  m.env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  return m;
}

Result<void> set_delayed_file_list(ClipboardShared& shared, std::uint64_t batch_id,
                                   const std::vector<wire::ClipFileEntry>& entries, std::vector<SharedStream> streams,
                                   bool cut, const OutboundSender& outbound, const FileListMechanisms& m) {
  if (entries.empty()) return {};
  const auto files = std::count_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.kind == wire::ClipFileKind::File; });
  if (static_cast<std::size_t>(files) != streams.size())
    return fail(ErrorKind::InvalidInput, "file entries and stream receivers differ in length");
  const bool has_folder = std::any_of(entries.begin(), entries.end(),
                                      [](const auto& e) { return e.kind == wire::ClipFileKind::Directory; });

  if (webdav_wanted(m) || has_folder) {
    auto installed = m.webdav ? m.webdav(batch_id, entries, cut, outbound)
                              : Result<void>(fail(ErrorKind::Other, "no WebDAV volume"));
    if (!installed) {
      kDelayedFileListLog.warn("[clip:file] macOS WebDAV file promise unavailable; not installing legacy delayed file offer: {}",
                installed.error().text);
      return installed;
    }
    shared.installs->set_last_mechanism(FileListMechanism::WebDav);
    return installed;
  }

  const auto remote = remote_entries(shared, batch_id, entries, streams, cut, outbound);
  if (switch_on(m, "PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD") && m.publish_file_provider)
    if (auto installed = install_file_provider(shared, batch_id, remote, m)) return *installed;
  if (switch_on(m, "PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE")) {
    auto installed = install_native_promises(shared, batch_id, remote, cut, m);
    if (installed) return {};
    kDelayedFileListLog.warn("[clip:file] macOS NSFilePromiseProvider unavailable; falling back: {}", installed.error().text);
  }
  if (switch_on(m, "PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE")) {
    auto installed = install_owner_promise(shared, batch_id, remote, cut, m);
    if (installed) return {};
    kDelayedFileListLog.warn("[clip:file] macOS pasteboard owner file promise unavailable; falling back: {}", installed.error().text);
  }
  return install_delayed_items(shared, batch_id, remote, cut, m);
}

}  // namespace pondrel::clipboard_engine
