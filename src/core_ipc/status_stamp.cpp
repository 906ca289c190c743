#include "core_ipc/status_stamp.hpp"

#include <algorithm>

namespace pondrel::core_ipc {

bool status_stamp_fresh(record::u128 updated_at_ms, std::int64_t now_ms, std::int64_t max_age_ms) {
  const record::u128 now = static_cast<record::u128>(std::max<std::int64_t>(now_ms, 0));
  if (updated_at_ms > now) return updated_at_ms - now <= static_cast<record::u128>(kStatusFutureToleranceMs);
  return now - updated_at_ms <= static_cast<record::u128>(max_age_ms);
}

}  // namespace pondrel::core_ipc
