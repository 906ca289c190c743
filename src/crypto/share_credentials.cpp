#include "crypto/share_credentials.hpp"

#include "common/text.hpp"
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
  if (is_ascii_blank(out.share_name)) return std::nullopt;
  return out;
}

}  // namespace pondrel::crypto
