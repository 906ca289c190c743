#include "common/fnv.hpp"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PONDREL_FNV_WIDE 1
#endif

namespace pondrel {

namespace {

// Why a block form gives the same value. A step h' = (h ^ b) * P changes
// only h's low byte l before the multiply: h ^ b = h + d, d = (l ^ b) - l.
// After n bytes, then, h_n = P^n h_0 + sum of P^(n-i) d_i, whose terms are
// independent once every d_i is known, and the d_i need only the chain of
// low bytes: l_(i+1) = (0xB3 * (l_i ^ b_i)) mod 256, 0xB3 being P's low
// byte. As 0xB3 is odd, bit k of that product is bit k of (l_i ^ b_i)
// flipped by a function of the bits below k alone. So, bit by bit from the
// lowest, each bit of every l_i in a block is a running xor of values
// already known: eight running xors over 64-bit masks per 64 bytes instead
// of a multiply per byte, and the sum is plain vector multiply-adds.
constexpr std::size_t kBlock = 512;

constexpr std::uint64_t prime_power(std::size_t e) {
  std::uint64_t r = 1;
  for (std::size_t i = 0; i < e; ++i) r *= kFnv64Prime;
  return r;
}

// P^(kBlock - i) for the byte at i of a block.
constexpr std::array<std::uint64_t, kBlock> kBlockPowers = [] {
  std::array<std::uint64_t, kBlock> p{};
  std::uint64_t r = 1;
  for (std::size_t i = kBlock; i-- > 0;) {
    r *= kFnv64Prime;
    p[i] = r;
  }
  return p;
}();
constexpr std::uint64_t kPrimeToBlock = prime_power(kBlock);

#if defined(PONDREL_FNV_WIDE)

bool wide_vectors() {
  // Idempotent; needed when a hash runs before the runtime's own start-up
  // code has looked at the processor (a static initialiser).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("pclmul");
}

// A running xor over the bits of c, lowest first: bit j is c's bits 0..j xored.
__attribute__((target("pclmul"))) inline std::uint64_t running_xor(std::uint64_t c) {
  // A carry-less multiply by all ones is that xor, in one instruction.
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(c)), _mm_set1_epi64x(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// x - l for eight bytes each, as 64-bit lanes.
__attribute__((target("avx512f,avx512bw,avx512dq,pclmul"))) inline __m512i widened_difference(const std::uint8_t* x,
                                                                                      const std::uint8_t* l) {
  return _mm512_sub_epi64(_mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))),
                          _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l))));
}

__attribute__((target("avx512f,avx512bw,avx512dq,pclmul"))) std::uint64_t wide_blocks(std::uint64_t h,
                                                                              const std::uint8_t* p,
                                                                              std::size_t blocks) {
  constexpr int kWords = kBlock / 64;
  // 0xB3 * v mod 256 for v below 16, and for 16 v: a product of a byte
  // is the sum of the products of its two halves.
  alignas(64) std::uint8_t low_products[64], high_products[64];
  for (int i = 0; i < 64; ++i) {
    low_products[i] = static_cast<std::uint8_t>(0xB3 * (i % 16));
    high_products[i] = static_cast<std::uint8_t>(0xB3 * 16 * (i % 16));
  }
  const __m512i low_table = _mm512_load_si512(low_products), high_table = _mm512_load_si512(high_products);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  for (; blocks > 0; --blocks, p += kBlock) {
    __m512i b[kWords], x[kWords];  // the bytes, and l ^ b as its bits become known
    // Unrolled, so that b and x stay in registers: a masked store of x read
    // back whole in the next round would stall on every word.
#pragma GCC unroll 8
    for (int w = 0; w < kWords; ++w) {
      b[w] = _mm512_loadu_si512(p + 64 * w);
      x[w] = _mm512_setzero_si512();
    }
    const unsigned l0 = static_cast<unsigned>(h & 0xFF);
    for (int k = 0; k < 8; ++k) {
      const __m512i bit = _mm512_set1_epi8(static_cast<char>(1u << k));
      std::uint64_t b_bits[kWords], runs[kWords];
#pragma GCC unroll 8
      for (int w = 0; w < kWords; ++w) {
        // 0xB3 * (bits of l ^ b below k), byte by byte.
        const __m512i low = _mm512_shuffle_epi8(low_table, _mm512_and_si512(x[w], nibble));
        const __m512i high = _mm512_shuffle_epi8(high_table, _mm512_and_si512(_mm512_srli_epi16(x[w], 4), nibble));
        const __m512i product = _mm512_add_epi8(low, high);
        b_bits[w] = _mm512_test_epi8_mask(b[w], bit);
        runs[w] = running_xor(_mm512_test_epi8_mask(product, bit) ^ b_bits[w]);
      }
      std::uint64_t carry = ((l0 >> k) & 1) != 0 ? ~0ULL : 0;  // bit k of l entering the word
#pragma GCC unroll 8
      for (int w = 0; w < kWords; ++w) {
        const std::uint64_t l_bits = (runs[w] << 1) ^ carry;
        if (runs[w] >> 63) carry = ~carry;
        x[w] = _mm512_mask_blend_epi8(l_bits ^ b_bits[w], x[w], _mm512_or_si512(x[w], bit));
      }
    }
    // d_i = (l_i ^ b_i) - l_i, widened to 64 bits eight at a time.
    alignas(64) std::uint8_t xs[kBlock], ls[kBlock];
#pragma GCC unroll 8
    for (int w = 0; w < kWords; ++w) {
      _mm512_store_si512(xs + 64 * w, x[w]);
      _mm512_store_si512(ls + 64 * w, _mm512_xor_si512(x[w], b[w]));
    }
    __m512i sum0 = _mm512_setzero_si512(), sum1 = _mm512_setzero_si512();
    for (std::size_t i = 0; i < kBlock; i += 16) {
      sum0 = _mm512_add_epi64(sum0, _mm512_mullo_epi64(widened_difference(xs + i, ls + i), _mm512_loadu_si512(kBlockPowers.data() + i)));
      sum1 = _mm512_add_epi64(sum1, _mm512_mullo_epi64(widened_difference(xs + i + 8, ls + i + 8), _mm512_loadu_si512(kBlockPowers.data() + i + 8)));
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_add_epi64(sum0, sum1));
    h *= kPrimeToBlock;
    for (const std::uint64_t lane : lanes) h += lane;
  }
  return h;
}

#endif

}  // namespace

std::uint64_t fnv1a_64_update_blocks(std::uint64_t h, const std::uint8_t* data, std::size_t size) {
#if defined(PONDREL_FNV_WIDE)
  if (size >= kBlock && wide_vectors()) {
    const std::size_t blocks = size / kBlock;
    h = wide_blocks(h, data, blocks);
    data += blocks * kBlock;
    size -= blocks * kBlock;
  }
#endif
  return fnv1a_64_bytewise(h, std::span(data, size));
}

}  // namespace pondrel
