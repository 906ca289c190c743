#include "crypto/share_credentials.hpp"

#include <algorithm>
#include <cctype>

#include "crypto/share_keys.hpp"

namespace pondrel::crypto {

ShareCredentials ShareCredentials::make(std::string share_name, std::optional<std::string> password) {
  ShareCredentials c;
  c.group_key = hash_share_credentials(share_name, password ? std::optional<std::string_view>(*password)
                                                            : std::nullopt);
  c.share_name = std::move(share_name);
  c.password = std::move(password);
  return c;
}

void ShareCredentialsStore::replace(ShareCredentials next) {
  std::lock_guard lock(mutex_);
  record_ = std::move(next);
}

ShareCredentials ShareCredentialsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::optional<ShareNameAndPassword> ShareCredentialsStore::current_share_credentials() const {
  ShareNameAndPassword out;
  {
    std::lock_guard lock(mutex_);
    out.share_name = record_.share_name;
    out.password = record_.password;
  }
  bool blank = std::all_of(out.share_name.begin(), out.share_name.end(),
                           [](unsigned char c) { return std::isspace(c) != 0; });
  if (blank) return std::nullopt;
  return out;
}

}  // namespace pondrel::crypto
