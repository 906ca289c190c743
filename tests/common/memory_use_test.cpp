#include "common/memory_use.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pondrel {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Exits 0 when the blocks come from where they should, else says which did
// not and exits 1.
[[noreturn]] void check_where_blocks_come_from() {
  hold_freed_heap();
  const auto mapped_blocks = [] { return mallinfo2().hblks; };
  const std::size_t before = mapped_blocks();
  bool ok = true;
  for (std::size_t size : {std::size_t{16} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
    auto block = std::make_unique<char[]>(size);
    if (mapped_blocks() != before) {
      std::fprintf(stderr, "a block of %zu bytes was mapped\n", size);
      ok = false;
    }
  }
  auto large = std::make_unique<char[]>(kHeapBlockLimit + (1 << 20));
  if (mapped_blocks() != before + 1) {
    std::fprintf(stderr, "the block above the limit was not mapped\n");
    ok = false;
  }
  std::exit(ok ? 0 : 1);
}
#endif

// A process that holds freed heap must still serve the transfer-sized
// blocks (a fetch's read buffer, a gathered write) from the heap rather
// than mapping each one anew; only blocks above the limit are mapped.
// The allocator's state is the process's: what earlier tests of this
// program freed could serve the large block from the heap, so the check
// runs in a process of its own, started afresh.
TEST(HoldFreedHeap, TransferSizedBlocksComeFromTheHeapLargerOnesAreMapped) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocator here is not glibc's";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_where_blocks_come_from(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace pondrel
