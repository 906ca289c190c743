#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace pondrel::updater {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::vector<std::uint64_t> parse_version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value);
    if (ec == std::errc() && ptr == text.data() + end) numbers.push_back(value);
    i = end;
  }
  return numbers;
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  auto remote = parse_version_numbers(offered);
  auto local = parse_version_numbers(running);
  for (std::size_t i = 0; i < std::max(remote.size(), local.size()); ++i) {
    std::uint64_t r = i < remote.size() ? remote[i] : 0;
    std::uint64_t l = i < local.size() ? local[i] : 0;
    if (r != l) return r > l;
  }
  return false;
}

}  // namespace pondrel::updater
