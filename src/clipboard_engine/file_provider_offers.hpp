#pragma once
// The offers the File Provider can materialise, and their publication: a
// received batch written to offers.json (whole, through a rename), the
// bridge started once per table, and the batch entered in the core's offer
// table (dropping every other batch). The install signals the working set
// only after this, so the extension never lists an offer the core cannot
// serve. The clipboard's record holds the table.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "clipboard_engine/file_broker.hpp"
#include "common/clock.hpp"
#include "common/error.hpp"
#include "file_provider/offer_manifest.hpp"

namespace pondrel::clipboard_engine {

class FileProviderOffers {
 public:
  // The batch's files replace whatever was offered before.
  void replace_batch(std::uint64_t batch_id, const std::vector<std::shared_ptr<RemoteFileEntry>>& files);
  std::shared_ptr<RemoteFileEntry> find(std::uint64_t batch_id, std::uint64_t file_id) const;

  // True the first time only: the caller then starts the bridge over it.
  bool claim_bridge_start();

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<RemoteFileEntry>> offers_;  // guarded by mutex_
  std::atomic<bool> bridge_claimed_{false};
};

// The manifest of one batch: generation the wall clock in ms (the batch id
// before 1970), one item per file in batch order, named as the clipboard's
// sanitizer names received files.
file_provider::OfferManifest batch_manifest(std::uint64_t batch_id,
                                            const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                            const Clock& clock);

struct PublishHooks {
  // Starts the bridge over the table unless it runs; the default starts
  // run_materialization_bridge on a thread of its own, once per table.
  std::function<void(FileProviderOffers&)> start_bridge;
};

// Fails (and logs) only when offers.json cannot be written; the bridge and
// the table are set up all the same.
// The default bridge keeps the table alive for as long as it runs.
Result<void> publish_file_provider_batch(std::uint64_t batch_id,
                                         const std::vector<std::shared_ptr<RemoteFileEntry>>& files,
                                         const std::shared_ptr<FileProviderOffers>& table,
                                         const Clock& clock = system_clock(), PublishHooks hooks = {});

}  // namespace pondrel::clipboard_engine
