#include "file_provider_extension/extension.hpp"

#include <thread>

namespace pondrel::file_provider_extension {

namespace {

std::shared_ptr<Progress> finished_progress() {
  auto p = std::make_shared<Progress>(1);
  return p;
}

ExtensionError file_provider_error(long code) { return {std::string(kFileProviderErrorDomain), code, {}}; }

}  // namespace

PondrelFileProviderExtension::PondrelFileProviderExtension(platform::FileProviderDomain domain,
                                                           std::shared_ptr<const Store> store)
    : domain_(std::move(domain)), store_(std::move(store)) {}

std::unique_ptr<Enumerator> PondrelFileProviderExtension::enumerator(const std::string& container) const {
  return std::make_unique<Enumerator>(store_, container);
}

std::shared_ptr<Progress> PondrelFileProviderExtension::item(const std::string& identifier,
                                                             const ItemCompletion& done) const {
  auto progress = finished_progress();
  done(store_->item_for(identifier), std::nullopt);
  progress->set_completed(1);
  return progress;
}

std::shared_ptr<Progress> PondrelFileProviderExtension::fetch_contents(const std::string& identifier,
                                                                       FetchCompletion done) {
  auto item = store_->item_for(identifier);
  if (!item || item->folder) {
    auto progress = finished_progress();
    done(std::nullopt, std::nullopt, file_provider_error(kNoSuchItem));
    progress->set_completed(1);
    return progress;
  }
  auto progress = std::make_shared<Progress>(std::max<std::int64_t>(item->byte_size.value_or(0), 1));
  {
    std::lock_guard lock(tasks_mutex_);
    ++running_;
  }
  std::thread([this, store = store_, item = *item, progress, done = std::move(done)] {
    auto url = store->materialize_content(item, *progress);
    if (url)
      done(*url, item, std::nullopt);
    else
      done(std::nullopt, std::nullopt, url.error());
    std::lock_guard lock(tasks_mutex_);
    --running_;
    tasks_done_.notify_all();
  }).detach();
  return progress;
}

std::shared_ptr<Progress> PondrelFileProviderExtension::create_item(const ChangeCompletion& done) const {
  auto progress = finished_progress();
  done(std::nullopt, false, file_provider_error(kCannotSynchronize));
  progress->set_completed(1);
  return progress;
}

std::shared_ptr<Progress> PondrelFileProviderExtension::modify_item(const ChangeCompletion& done) const {
  return create_item(done);
}

std::shared_ptr<Progress> PondrelFileProviderExtension::delete_item(const DeleteCompletion& done) const {
  auto progress = finished_progress();
  done(file_provider_error(kCannotSynchronize));
  progress->set_completed(1);
  return progress;
}

void PondrelFileProviderExtension::wait_for_fetches() {
  std::unique_lock lock(tasks_mutex_);
  tasks_done_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace pondrel::file_provider_extension
