#pragma once
// The share this core belongs to: name, optional password and the group key
// computed from them. The core keeps one record behind a lock; start-up
// builds it and the GUI's settings command replaces it.
#include <mutex>
#include <optional>
#include <string>

#include "crypto/key.hpp"

namespace pondrel::crypto {

struct ShareCredentials {
  std::string share_name;
  std::optional<std::string> password;  // start-up passes an empty password as absent
  Key group_key;  // seals frames after authentication; the key behind auth proofs

  static ShareCredentials make(std::string share_name, std::optional<std::string> password);
};

struct ShareNameAndPassword {
  std::string share_name;
  std::optional<std::string> password;
};

class ShareCredentialsStore {
 public:
  explicit ShareCredentialsStore(ShareCredentials initial) : record_(std::move(initial)) {}
  void replace(ShareCredentials next);
  ShareCredentials snapshot() const;
  // Copies of name and password, or nothing when the share name is empty or
  // white space only; the lock is released before the caller goes on.
  std::optional<ShareNameAndPassword> current_share_credentials() const;

 private:
  mutable std::mutex mutex_;
  ShareCredentials record_;
};

}  // namespace pondrel::crypto
