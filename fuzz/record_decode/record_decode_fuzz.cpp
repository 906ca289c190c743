// libFuzzer target: the persisted record decoder must refuse bad input as a
// value, never crash, and never reserve memory by what the input announces.
// What decodes must encode back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/record.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::record;

enum class Lang : std::uint32_t { A, B, C, D, E, F };
constexpr std::uint32_t record_variant_count(Lang) { return 6; }

struct Unit {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};
struct WithAddr {
  SocketAddr addr;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) { v(s.addr); }
};

struct Sample {
  Lang lang = Lang::A;
  std::string name;
  std::optional<std::uint64_t> id;
  bool flag = false;
  std::vector<std::variant<Unit, WithAddr>> ids;
  std::vector<std::string> labels;
  std::int32_t x = 0;
  u128 stamp = 0;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v(s.lang), v(s.name), v(s.id), v(s.flag), v(s.ids), v(s.labels), v(s.x), v(s.stamp);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  auto s = decode<Sample>(in);
  if (s) {
    auto again = encode(*s);
    // Re-encoding reproduces the consumed prefix exactly (IPv6 scope ids are
    // not stored, so nothing is lost there either).
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  (void)decode<std::vector<std::vector<std::string>>>(in);
  (void)decode<std::vector<std::optional<SocketAddr>>>(in);
  return 0;
}
