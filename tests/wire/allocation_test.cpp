#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "support/allocation_hook.hpp"
#include "wire/codec.hpp"

namespace pondrel::wire {
namespace {

TEST(DecodeMessage, AForgedListCountReservesAtMost1024Elements) {
  // ClipFileList with a count of 1,000,000 and one element present.
  auto bytes = test::hex("13 c0 84 3d 01 61");
  test::watch_allocations(true);
  auto m = decode_message(bytes);
  test::watch_allocations(false);
  EXPECT_FALSE(m);
  EXPECT_GT(test::largest_allocation(), 0u);
  EXPECT_LE(test::largest_allocation(), 1024 * sizeof(std::string));
}

}  // namespace
}  // namespace pondrel::wire
