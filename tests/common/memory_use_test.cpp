#include "common/memory_use.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <memory>

namespace pondrel {
namespace {

// A process that holds freed heap must still serve the transfer-sized
// blocks (a fetch's read buffer, a gathered write) from the heap rather
// than mapping each one anew; only blocks above the limit are mapped.
TEST(HoldFreedHeap, TransferSizedBlocksComeFromTheHeapLargerOnesAreMapped) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocator here is not glibc's";
#else
  hold_freed_heap();
  const auto mapped_blocks = [] { return mallinfo2().hblks; };
  const std::size_t before = mapped_blocks();
  for (std::size_t size : {std::size_t{16} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
    auto block = std::make_unique<char[]>(size);
    EXPECT_EQ(mapped_blocks(), before) << size;
  }
  auto large = std::make_unique<char[]>(kHeapBlockLimit + (1 << 20));
  EXPECT_EQ(mapped_blocks(), before + 1);
#endif
}

}  // namespace
}  // namespace pondrel
