#pragma once
// How large buffers use memory. A large clipboard transfer passes its bytes
// through buffers of many megabytes; on Linux each fresh 4 KiB page costs a
// fault, and a freed heap stays with the process. These helpers let such a
// buffer fault in 2 MiB at a time and give freed memory back once the
// transfer is over. Both do nothing where the system offers no such thing;
// neither changes what a buffer holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pondrel {

// Buffers at least this large are worth the advice.
inline constexpr std::size_t kLargeBufferBytes = 4u << 20;

// Asks for huge pages behind [data, data + size) before it is first written.
void advise_huge_pages(void* data, std::size_t size);

// reserve(capacity), with the advice when the capacity is large.
void reserve_large(std::vector<std::uint8_t>& buffer, std::size_t capacity);
void reserve_large(std::string& buffer, std::size_t capacity);

// Lets freed heap stay with the process rather than going back to the
// system each time the top of a heap is free: a transfer that queues and
// frees megabytes of chunks would otherwise fault the same pages in again
// and again. Blocks up to kHeapBlockLimit come from the heap, larger ones
// are mapped on their own. Called once at the start of a process;
// release_free_memory then gives it back when a transfer is over.
inline constexpr std::size_t kHeapBlockLimit = 4u << 20;
void hold_freed_heap();

// Gives memory the allocator holds but no longer uses back to the system.
// Walks the heaps: call it after a large transfer, not per message.
void release_free_memory();

}  // namespace pondrel
