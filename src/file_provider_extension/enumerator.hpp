#pragma once
// Lists a container for the system and reports changes, with the manifest's
// generation as the sync anchor. The folder is flat: the root and the
// working set list every offer; any other container lists nothing. Every
// change report holds every current offer as updated and no deletion.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_provider_extension/item.hpp"
#include "file_provider_extension/store.hpp"

namespace pondrel::file_provider_extension {

using SyncAnchor = std::array<std::uint8_t, 8>;

struct EnumerationObserver {
  std::function<void(const std::vector<FileProviderItem>&)> did_enumerate;
  std::function<void(std::optional<std::string> next_page)> finish;
};

struct ChangeObserver {
  std::function<void(const std::vector<FileProviderItem>&)> did_update;
  std::function<void(const std::vector<std::string>&)> did_delete;
  std::function<void(const SyncAnchor&, bool more_coming)> finish;
};

class Enumerator {
 public:
  Enumerator(std::shared_ptr<const Store> store, std::string container)
      : store_(std::move(store)), container_(std::move(container)) {}
  void invalidate() {}
  void enumerate_items(const EnumerationObserver& observer) const;
  void enumerate_changes(const ChangeObserver& observer) const;
  void current_sync_anchor(const std::function<void(const SyncAnchor&)>& done) const;
  const std::string& container() const { return container_; }

 private:
  std::shared_ptr<const Store> store_;
  std::string container_;
};

}  // namespace pondrel::file_provider_extension
