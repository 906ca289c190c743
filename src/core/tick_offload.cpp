#include "core/tick_offload.hpp"

#include <pthread.h>

#include "common/log.hpp"

namespace pondrel::core {

namespace {
const log::Logger kOffloadLog("pondrel::core");
}  // namespace

TickOffload::TickOffload(ListDevices list, WriteStatus write) : list_(std::move(list)), write_(std::move(write)) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "pondrel-tickjob");
    run();
  });
}

TickOffload::~TickOffload() { stop(); }

void TickOffload::request_listing(const config::UnsharedInputDevices& unshared) {
  std::lock_guard lock(mu_);
  if (listing_busy_ || listing_asked_) return;
  listing_asked_ = unshared;
  wake_.notify_one();
}

std::optional<TickOffload::Devices> TickOffload::take_listing(const config::UnsharedInputDevices& unshared) {
  std::lock_guard lock(mu_);
  if (!listed_) return std::nullopt;
  auto done = std::move(*listed_);
  listed_.reset();
  if (done.first != unshared) return std::nullopt;
  return std::move(done.second);
}

void TickOffload::write_status(core_ipc::CoreStatus status) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  status_ = std::move(status);
  wake_.notify_one();
}

bool TickOffload::take_write_failed() {
  std::lock_guard lock(mu_);
  return std::exchange(write_failed_, false);
}

void TickOffload::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    status_.reset();
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void TickOffload::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || status_ || listing_asked_; });
    if (stopping_) return;
    if (status_) {
      auto status = std::move(*status_);
      status_.reset();
      lock.unlock();
      auto r = write_(status);
      if (!r) kOffloadLog.warn("[core:ipc] failed to write status: {}", r.error().text);
      lock.lock();
      if (!r) write_failed_ = true;
      continue;
    }
    auto unshared = std::move(*listing_asked_);
    listing_asked_.reset();
    listing_busy_ = true;
    lock.unlock();
    auto devices = list_(unshared);
    lock.lock();
    listing_busy_ = false;
    listed_ = std::make_pair(std::move(unshared), std::move(devices));
  }
}

}  // namespace pondrel::core
