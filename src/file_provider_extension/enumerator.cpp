#include "file_provider_extension/enumerator.hpp"

#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {

void Enumerator::enumerate_items(const EnumerationObserver& observer) const {
  std::vector<FileProviderItem> items;
  if (container_ == platform::kRootContainerItemIdentifier || container_ == platform::kWorkingSetItemIdentifier)
    items = store_->root_items();
  observer.did_enumerate(items);
  observer.finish(std::nullopt);
}

void Enumerator::enumerate_changes(const ChangeObserver& observer) const {
  observer.did_update(store_->root_items());
  observer.finish(store_->sync_anchor(), false);
}

void Enumerator::current_sync_anchor(const std::function<void(const SyncAnchor&)>& done) const {
  done(store_->sync_anchor());
}

}  // namespace pondrel::file_provider_extension
