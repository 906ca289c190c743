#include "clipboard_engine/file_provider_offers.hpp"

#include <limits>
#include <thread>

#include "clipboard/file_names.hpp"
#include "clipboard_engine/file_provider_bridge.hpp"
#include "common/log.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider/exchange_folder.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFileProviderOffersLog("pondrel::clipboard");

void start_bridge_once(const std::shared_ptr<FileProviderOffers>& table) {
  if (!table->claim_bridge_start()) return;
  try {
    std::thread([table] { run_materialization_bridge(*table); }).detach();
  } catch (const std::system_error& e) {
    kFileProviderOffersLog.warn("[clip:file:provider] bridge unavailable: {}", e.what());
  }
}

}  // namespace

void FileProviderOffers::replace_batch(std::uint64_t batch_id,
                                       const std::vector<std::shared_ptr<RemoteFileEntry>>& files) {
  std::lock_guard lock(mutex_);
  offers_.clear();
  for (const auto& f : files) offers_[{batch_id, f->file_id}] = f;
}

std::shared_ptr<RemoteFileEntry> FileProviderOffers::find(std::uint64_t batch_id, std::uint64_t file_id) const {
  std::lock_guard lock(mutex_);
  auto it = offers_.find({batch_id, file_id});
  return it == offers_.end() ? nullptr : it->second;
}

bool FileProviderOffers::claim_bridge_start() { return !bridge_claimed_.exchange(true); }

file_provider::OfferManifest batch_manifest(std::uint64_t batch_id,
                                            const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                            const Clock& clock) {
  file_provider::OfferManifest m;
  const auto ms = clock.unix_millis();
  m.generation = ms < 0 ? batch_id : static_cast<std::uint64_t>(ms);
  for (const auto& f : files) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The extension shows the name as it is, in listings and as the item's
    // file name: a peer's control characters and slashes go as they do from
    // the names of received files.
    std::string name = clipboard::sanitize_file_name(f->name);
    std::string content_type(clipboard::offer_content_type(name));
    m.items.push_back({file_provider::offer_id(batch_id, f->file_id), std::move(name),
                       static_cast<std::int64_t>(std::min(f->size, kMax)), std::move(content_type), batch_id,
                       f->file_id, std::nullopt});
  }
  return m;
}

Result<void> publish_file_provider_batch(std::uint64_t batch_id,
                                         const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                         const std::shared_ptr<FileProviderOffers>& table, const Clock& clock,
                                         PublishHooks hooks) {
  auto written = [&]() -> Result<std::filesystem::path> {
    auto folder = file_provider::exchange_folder();
    if (!folder) return unexpected(folder.error());
    std::error_code ec;
    std::filesystem::create_directories(folder->root, ec);
    if (ec) return fail(ErrorKind::Other, ec.message());
    if (auto w = file_provider::write_exchange_file(
            folder->manifest(), file_provider::manifest_text(batch_manifest(batch_id, files, clock)));
        !w)
      return unexpected(w.error());
    return folder->manifest();
  }();
  if (written)
    kFileProviderOffersLog.info("[clip:file:provider] wrote File Provider offer manifest batch={} files={} path={}",
                                batch_id, files.size(), written->string());
  else
    kFileProviderOffersLog.warn("[clip:file:provider] failed to write File Provider offer manifest batch={}: {}", batch_id,
              written.error().text);
  if (hooks.start_bridge)
    hooks.start_bridge(*table);
  else
    start_bridge_once(table);
  table->replace_batch(batch_id, files);
  if (!written) return unexpected(written.error());
  return {};
}

}  // namespace pondrel::clipboard_engine
