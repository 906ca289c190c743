#include "discovery/schedule.hpp"

#include <iterator>

namespace pondrel::discovery {

bool same_credentials(const ShareCredentials& a, const ShareCredentials& b) {
  if (!a || !b) return !a && !b;
  return a->share_name == b->share_name && a->password == b->password;
}

DiscoverySchedule::DiscoverySchedule(const Clock& clock)
    : clock_(&clock),
      last_announcement_(clock.now() - kAnnounceInterval),
      last_remembered_pass_(clock.now() - kRememberedPassHeadStart) {}

void DiscoverySchedule::take_credentials(ShareCredentials next) {
  in_use_ = std::move(next);
  recent_.clear();
  last_announcement_ = clock_->now() - kAnnounceInterval;
}

bool DiscoverySchedule::whole_seconds_since(Clock::Instant then, std::chrono::seconds n) const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - then) >= n;
}

void DiscoverySchedule::forget_old_connects(const std::function<bool(const std::string&)>& connected) {
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (whole_seconds_since(it->second, kRecentConnectMemory) || connected(it->first))
      it = recent_.erase(it);
    else
      ++it;
  }
}

void DiscoverySchedule::record_connect(const std::string& device_id) { recent_[device_id] = clock_->now(); }

bool DiscoverySchedule::announcement_due() const { return whole_seconds_since(last_announcement_, kAnnounceInterval); }
void DiscoverySchedule::mark_announced() { last_announcement_ = clock_->now(); }

bool DiscoverySchedule::remembered_pass_due() const {
  return whole_seconds_since(last_remembered_pass_, kRememberedPassInterval);
}
void DiscoverySchedule::mark_remembered_pass() { last_remembered_pass_ = clock_->now(); }

}  // namespace pondrel::discovery
