#pragma once
// A peer's offered batch put on the general pasteboard so that a paste
// pulls its bytes on demand. Environment switches choose how, read on every
// install in this order:
//   PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD / PONDREL_ENABLE_MAC_WEBDAV_FILE_CLIPBOARD
//     the WebDAV volume (on unless switched off); a batch holding a folder
//     always goes there, since only a volume shows folders;
//   PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD    the File Provider folder;
//   PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE        one file promise per file;
//   PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE
//                                                 one promise owner per batch;
// and pasteboard items whose file data comes late as the last fall-back.
// A failing mechanism falls back to the next; the WebDAV volume has no
// fall-back.
//
// The File Provider way: the batch is published in the folder (a manifest
// that cannot be written is logged and the install goes on), the domain's
// manager signals the folder's listing and names where the user sees each
// file (at most visible_url_timeout per file), and those files go on the
// pasteboard through the file list script. No manager, an error or a
// time-out falls back to the next way; a script that fails is the
// install's failure, with no fall-back.
//
// What a caller may rely on: after a successful install, the record's
// installs name the batch (file_batch) and (except for the File Provider,
// whose script the poll thread sees as any other change) the pasteboard's
// count right after the write (change_count), and say which mechanism it
// used. The objects behind the pasteboard's promises are kept in the
// installs' bounded lists (128 promise objects, 32 owners, 64 item
// providers), newest last. The providers read the record's paste intent,
// and a fetch shows its progress in the record's transfer progress.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/clipboard_stream.hpp"
#include "clipboard_engine/file_broker.hpp"
#include "clipboard_engine/file_pasteboard_provider.hpp"
#include "clipboard_engine/pasteboard_installs.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/shared.hpp"
#include "common/error.hpp"
#include "mac/file_provider/domain.hpp"
#include "platform/file_provider.hpp"
#include "platform/pasteboard.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

struct FileListMechanisms {
  // The WebDAV volume's install; the core sets it (the volume sits above
  // the engine).
  std::function<Result<void>(std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries, bool cut,
                             const OutboundSender& outbound)>
      webdav;
  // Publishes the files in the File Provider folder; an error only when the
  // manifest could not be written.
  std::function<Result<void>(std::uint64_t batch_id, const std::vector<std::shared_ptr<RemoteFileEntry>>& files)>
      publish_file_provider;
  // The system's File Provider service; null when there is none.
  std::shared_ptr<platform::FileProviderService> file_provider;
  std::chrono::steady_clock::duration visible_url_timeout = mac::file_provider::kVisibleUrlTimeout;
  std::function<std::shared_ptr<platform::Pasteboard>()> pasteboard;
  // An environment variable's value; nothing when unset.
  std::function<std::optional<std::string>(const char* name)> env;
  FileFetch fetch;
};

// The process's mechanisms: the system's File Provider (over `offers`),
// pasteboard and environment, with `webdav` as given.
FileListMechanisms default_file_list_mechanisms(std::shared_ptr<FileProviderOffers> offers,
                                                decltype(FileListMechanisms::webdav) webdav);

Result<void> set_delayed_file_list(ClipboardShared& shared, std::uint64_t batch_id,
                                   const std::vector<wire::ClipFileEntry>& entries, std::vector<SharedStream> streams,
                                   bool cut, const OutboundSender& outbound, const FileListMechanisms& mechanisms);

}  // namespace pondrel::clipboard_engine
