#include "common/memory_use.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pondrel {

void advise_huge_pages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole huge pages inside the buffer: the advice must not reach
  // memory the buffer doesn't own.
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

namespace {

template <class Buffer>
void reserve_with_advice(Buffer& buffer, std::size_t capacity) {
  const bool fresh = capacity > buffer.capacity();
  buffer.reserve(capacity);
  if (fresh && capacity >= kLargeBufferBytes) advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace

void reserve_large(std::vector<std::uint8_t>& buffer, std::size_t capacity) { reserve_with_advice(buffer, capacity); }
void reserve_large(std::string& buffer, std::size_t capacity) { reserve_with_advice(buffer, capacity); }

void hold_freed_heap() {
#if defined(__GLIBC__)
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // A fixed trim threshold also fixes the mmap threshold at its 128 KiB
  // start: every larger block (a fetch's 256 KiB read buffer, a gathered
  // write) would be mapped, faulted in page by page and unmapped again per
  // use, each step under the process-wide mapping lock that all threads'
  // page faults take. Blocks up to a few MiB stay in the heap; larger ones
  // (whole texts) are still mapped and go back when freed.
  ::mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace pondrel
