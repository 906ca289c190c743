// Sealing and opening 16 KiB clipboard chunks as frames, beside libsodium's
// raw ChaCha20-Poly1305 on the same bytes in the same run. The figure that
// matters is the ratio printed at the end: what framing, encoding and
// decoding add on top of the cipher, independent of the machine's speed.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/ratio_reporter.hpp"
#include "wire/frame.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::wire;

constexpr std::size_t kChunk = 16 * 1024;
const NoncePrefix kPrefix{1, 2, 3, 4, 5, 6, 7, 8};

crypto::Key bench_key() {
  crypto::Key k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(i * 3);
  return k;
}

void BM_RawAeadSealOpen(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium unavailable");
  const crypto::Key key = bench_key();
  std::vector<std::uint8_t> plain(kChunk, 0x5A), sealed(kChunk + 16), opened(kChunk);
  std::uint8_t nonce[12] = {};
  std::uint32_t counter = 0;
  for (auto _ : state) {
    std::memcpy(nonce + 8, &counter, 4);
    ++counter;
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &n, plain.data(), plain.size(), nullptr, 0,
                                              nullptr, nonce, key.bytes.data());
    unsigned long long m = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &m, nullptr, sealed.data(), n, nullptr, 0,
                                                  nonce, key.bytes.data()) != 0)
      state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_FrameSealOpen(benchmark::State& state) {
  const crypto::Key key = bench_key();
  FrameWriter writer(kPrefix);
  FrameReader reader(kPrefix);
  const Message chunk = ClipFileChunk{1, 2, 3, 0, std::vector<std::uint8_t>(kChunk, 0x5A)};
  std::vector<std::uint8_t> wire;
  for (auto _ : state) {
    wire.clear();
    if (!write_encrypted_frame(writer, key, chunk, wire)) state.SkipWithError("write failed");
    reader.feed(wire);
    auto m = read_encrypted_frame(reader, key);
    if (!m) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

BENCHMARK(BM_RawAeadSealOpen);
BENCHMARK(BM_FrameSealOpen);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pondrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_FrameSealOpen", "BM_RawAeadSealOpen"))
    std::printf("frame seal+open / raw AEAD seal+open (16 KiB): %.2f\n", *r);
  benchmark::Shutdown();
  return 0;
}
