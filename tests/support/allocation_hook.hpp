#pragma once
// How large a block a decoder asks for: a program that links
// allocation_hook.cpp (out of its unity units) sees every operator new.
#include <cstddef>

namespace pondrel::test {
// While on, the largest single operator new request is recorded.
void watch_allocations(bool on);
std::size_t largest_allocation();
}  // namespace pondrel::test
