#pragma once
// The discovery thread's own state between passes: which credentials its
// socket was set up with, when it last announced and last dialled the
// remembered peers, and which devices it connected to a moment ago. All
// time rules count whole seconds on the injected clock.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "crypto/share_credentials.hpp"

namespace pondrel::discovery {

inline constexpr std::chrono::seconds kAnnounceInterval{2};
inline constexpr std::chrono::seconds kRecentConnectMemory{5};
inline constexpr std::chrono::seconds kRememberedPassInterval{5};
// The remembered-peer pass starts this far in the past, so it runs at once.
inline constexpr std::chrono::seconds kRememberedPassHeadStart{30};

using ShareCredentials = std::optional<crypto::ShareNameAndPassword>;

// Both absent counts as equal; otherwise name and password, byte for byte.
bool same_credentials(const ShareCredentials& a, const ShareCredentials& b);

class DiscoverySchedule {
 public:
  explicit DiscoverySchedule(const Clock& clock);

  const ShareCredentials& credentials_in_use() const { return in_use_; }
  // Takes new credentials: forgets the recent connects and lets the next
  // announcement go out at once.
  void take_credentials(ShareCredentials next);

  // Forgets connects 5 or more whole seconds old and those of devices that
  // are connected now.
  void forget_old_connects(const std::function<bool(const std::string& device_id)>& connected);
  bool recently_connected(const std::string& device_id) const { return recent_.contains(device_id); }
  void record_connect(const std::string& device_id);

  bool announcement_due() const;
  void mark_announced();
  bool remembered_pass_due() const;
  void mark_remembered_pass();

 private:
  bool whole_seconds_since(Clock::Instant then, std::chrono::seconds n) const;

  const Clock* clock_;
  ShareCredentials in_use_;
  std::map<std::string, Clock::Instant> recent_;
  Clock::Instant last_announcement_;
  Clock::Instant last_remembered_pass_;
};

}  // namespace pondrel::discovery
