#pragma once
// Offer, batch and transfer identifiers. Every id this process puts on the
// wire comes from its one IdMaker: unique within the process, and, because
// each process starts counting at a point drawn from its random source,
// different from the ids another core makes. Two cores that handled the
// same clipboard events since they started would otherwise pick the same
// transfer id for one offer, and the peer serving both would take the two
// requests for one.
//
// What a caller may rely on: next() never returns 0 (which the messages use
// for "none"), never repeats within the maker's life, and grows from one
// call to the next, so the smallest id of a table is its oldest. Safe to
// call from any thread.
#include <atomic>
#include <cstdint>

#include "common/random.hpp"

namespace pondrel::clipboard {

class IdMaker {
 public:
  // The start is drawn once, from the first quarter of the id space: the
  // count never wraps, and every id stays positive as a signed 64-bit value.
  explicit IdMaker(RandomSource& random);
  IdMaker(const IdMaker&) = delete;
  IdMaker& operator=(const IdMaker&) = delete;

  std::uint64_t next() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_;
};

}  // namespace pondrel::clipboard
