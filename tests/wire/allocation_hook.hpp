#pragma once
#include <cstddef>

namespace pondrel::test {
// While on, the largest single operator new request is recorded.
void watch_allocations(bool on);
std::size_t largest_allocation();
}  // namespace pondrel::test
