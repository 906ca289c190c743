#pragma once
// The late data provider of one remote file on the pasteboard. What a file
// promise's reader asks first (content type, names, promise id, the older
// promise list) is answered from the offer alone; the file's URL needs the
// bytes, which are fetched only while the user is pasting (the paste gate,
// over the core's paste intent):
// straight into the folder of a Finder paste that shows one, else into the
// paste cache through the file request broker. An early request, from an
// application that only looks, is refused and leaves the promise in place.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "clipboard_engine/file_broker.hpp"
#include "common/clock.hpp"
#include "common/error.hpp"
#include "input/paste_intent.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::clipboard_engine {

// How the file's bytes are got; the broker's by default.
struct FileFetch {
  std::function<Result<std::filesystem::path>(RemoteFileEntry&)> materialize =
      [](RemoteFileEntry& e) { return materialize_for_paste(e); };
  std::function<Result<void>(RemoteFileEntry&, const std::filesystem::path&)> fetch_to =
      [](RemoteFileEntry& e, const std::filesystem::path& p) { return fetch_remote_file_to_path(e, p); };
};

// The local copy a paste reads: for a promised file URL while a Finder paste
// shows its folder, the file fetched straight into that folder; otherwise
// the paste cache's copy.
Result<std::filesystem::path> local_copy_for_paste(RemoteFileEntry& entry, const FileFetch& fetch,
                                                   platform::Pasteboard& pasteboard, std::string_view type);

class FilePasteboardProvider final : public platform::PasteboardDataProvider {
 public:
  FilePasteboardProvider(std::shared_ptr<RemoteFileEntry> entry, std::shared_ptr<const input::PasteIntent> intent,
                         FileFetch fetch = {}, const Clock& clock = system_clock())
      : entry_(std::move(entry)), intent_(std::move(intent)), fetch_(std::move(fetch)), clock_(clock) {}
  void provide_data(platform::Pasteboard& pasteboard, platform::PasteboardItem& item, std::string_view type) override;

 private:
  void provide_file_url(platform::Pasteboard& pasteboard, platform::PasteboardItem& item, std::string_view type);

  const std::shared_ptr<RemoteFileEntry> entry_;
  const std::shared_ptr<const input::PasteIntent> intent_;
  const FileFetch fetch_;
  const Clock& clock_;
};

}  // namespace pondrel::clipboard_engine
