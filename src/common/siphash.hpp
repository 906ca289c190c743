#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), streaming:
// the same bytes give the same value however they are split across write().
#include <cstdint>
#include <span>
#include <string_view>

namespace pondrel {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view s) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  void write_u8(std::uint8_t v) { write(std::span(&v, 1)); }
  void write_u64(std::uint64_t v);  // little-endian bytes
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace pondrel
