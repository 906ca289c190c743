#pragma once
// The principal class the system makes for the domain: lookups and listings
// go to the store; a content fetch waits for the core on a task of its own
// (the system's utility queue stands as one thread per fetch), so it never
// blocks its caller and several run at once; creating, changing and
// deleting are refused with "cannot synchronize". Every completion is
// called exactly once.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "file_provider_extension/enumerator.hpp"
#include "file_provider_extension/errors.hpp"
#include "file_provider_extension/item.hpp"
#include "file_provider_extension/progress.hpp"
#include "file_provider_extension/store.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {

using ItemCompletion = std::function<void(std::optional<FileProviderItem>, std::optional<ExtensionError>)>;
using FetchCompletion = std::function<void(std::optional<std::filesystem::path>, std::optional<FileProviderItem>,
                                           std::optional<ExtensionError>)>;
using ChangeCompletion =
    std::function<void(std::optional<FileProviderItem>, bool fetch_again, std::optional<ExtensionError>)>;
using DeleteCompletion = std::function<void(std::optional<ExtensionError>)>;

class PondrelFileProviderExtension {
 public:
  explicit PondrelFileProviderExtension(platform::FileProviderDomain domain,
                                        std::shared_ptr<const Store> store = std::make_shared<Store>());
  ~PondrelFileProviderExtension() { wait_for_fetches(); }
  PondrelFileProviderExtension(const PondrelFileProviderExtension&) = delete;
  PondrelFileProviderExtension& operator=(const PondrelFileProviderExtension&) = delete;
  void invalidate() {}
  std::unique_ptr<Enumerator> enumerator(const std::string& container) const;
  std::shared_ptr<Progress> item(const std::string& identifier, const ItemCompletion& done) const;
  std::shared_ptr<Progress> fetch_contents(const std::string& identifier, FetchCompletion done);
  std::shared_ptr<Progress> create_item(const ChangeCompletion& done) const;
  std::shared_ptr<Progress> modify_item(const ChangeCompletion& done) const;
  std::shared_ptr<Progress> delete_item(const DeleteCompletion& done) const;

  // Waits for every fetch task to end; the host's stand-in for the
  // process living on while work is queued.
  void wait_for_fetches();

 private:
  platform::FileProviderDomain domain_;
  std::shared_ptr<const Store> store_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::size_t running_ = 0;
};

}  // namespace pondrel::file_provider_extension
