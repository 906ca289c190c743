#pragma once
// The persisted record encoding of every file the programs keep or exchange
// (settings, layout, commands, status). Not the peer wire encoding.
//
// A record is its fields in declaration order; integers are fixed-width
// little-endian; strings and lists carry a u64 count; optionals a 0/1 tag;
// enumerations a u32 variant index. Types plug in as follows:
//   - a record: a static member template
//       template <class S, class V> static void visit_fields(S& self, V&& v)
//     that calls v(self.field) for each field in declaration order;
//   - an enumeration without fields: a C++ enum with an ADL-visible
//       constexpr std::uint32_t record_variant_count(E)
//   - an enumeration with fields: std::variant of records, index = variant.
//
// Every codec also knows the fewest bytes a value of its type can take, so a
// list's count is held against the bytes left before anything is reserved
// or read: what a decode costs follows the bytes it is given, never a count
// it is told. A list's elements must therefore take at least one byte (a
// record without fields is counted as one); every list the programs keep
// does.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "common/socket_addr.hpp"
#include "common/utf8.hpp"

namespace pondrel::record {

using u128 = unsigned __int128;

// Decoding errors carry nothing: callers decide what a failure means.
struct DecodeError {};
template <class T>
using Decoded = expected<T, DecodeError>;

// Upper bound on what a list may reserve before its elements have decoded;
// the bytes left bound it further (see ListCodec::read).
inline constexpr std::size_t kListReserveBytes = 1u << 20;

template <class T>
constexpr std::size_t list_reserve_cap() {
  constexpr std::size_t cap = kListReserveBytes / sizeof(T);
  return cap == 0 ? 1 : cap;
}

class Writer;
class Reader;
class Sizer;

template <class T, class = void>
struct Codec;  // specialised below for each kind of value

template <class T>
concept Record = requires(T& t) {
  T::visit_fields(t, [](auto&) {});
};

template <class E>
concept FieldlessEnum = std::is_enum_v<E> && requires(E e) {
  { record_variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void bytes(const void* p, std::size_t n) {
    auto b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  template <std::unsigned_integral U>
  void uint(U v) {
    std::uint8_t buf[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(buf, sizeof(U));
  }
  void uint(u128 v) {
    uint(static_cast<std::uint64_t>(v));
    uint(static_cast<std::uint64_t>(v >> 64));
  }
  template <class T>
  void put(const T& v) { Codec<T>::write(*this, v); }

 private:
  std::vector<std::uint8_t>& out_;
};

class Sizer {
 public:
  std::size_t total = 0;
  template <class T>
  void put(const T& v) { total += Codec<T>::size(v); }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  std::size_t remaining() const { return in_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool take(void* out, std::size_t n) {
    if (remaining() < n) return false;
    std::memcpy(out, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  const std::uint8_t* peek() const { return in_.data() + pos_; }
  void skip(std::size_t n) { pos_ += n; }
  template <std::unsigned_integral U>
  bool uint(U& v) {
    std::uint8_t buf[sizeof(U)];
    if (!take(buf, sizeof(U))) return false;
    U r = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) r |= static_cast<U>(buf[i]) << (8 * i);
    v = r;
    return true;
  }
  bool uint(u128& v) {
    std::uint64_t lo = 0, hi = 0;
    if (!uint(lo) || !uint(hi)) return false;
    v = (static_cast<u128>(hi) << 64) | lo;
    return true;
  }
  template <class T>
  bool get(T& v) { return Codec<T>::read(*this, v); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// --- primitives -----------------------------------------------------------

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.uint(static_cast<std::uint8_t>(v ? 1 : 0)); }
  static std::size_t size(bool) { return 1; }
  static constexpr std::size_t min_size() { return 1; }
  static bool read(Reader& r, bool& v) {
    std::uint8_t b = 0;
    if (!r.uint(b) || b > 1) return false;
    v = b == 1;
    return true;
  }
};

template <class U>
struct Codec<U, std::enable_if_t<std::is_unsigned_v<U> && !std::is_same_v<U, bool>>> {
  static void write(Writer& w, U v) { w.uint(v); }
  static std::size_t size(U) { return sizeof(U); }
  static constexpr std::size_t min_size() { return sizeof(U); }
  static bool read(Reader& r, U& v) { return r.uint(v); }
};

template <>
struct Codec<u128> {
  static void write(Writer& w, u128 v) { w.uint(v); }
  static std::size_t size(u128) { return 16; }
  static constexpr std::size_t min_size() { return 16; }
  static bool read(Reader& r, u128& v) { return r.uint(v); }
};

template <class S>
struct Codec<S, std::enable_if_t<std::is_signed_v<S> && std::is_integral_v<S>>> {
  using U = std::make_unsigned_t<S>;
  static void write(Writer& w, S v) { w.uint(static_cast<U>(v)); }
  static std::size_t size(S) { return sizeof(S); }
  static constexpr std::size_t min_size() { return sizeof(S); }
  static bool read(Reader& r, S& v) {
    U u = 0;
    if (!r.uint(u)) return false;
    v = static_cast<S>(u);
    return true;
  }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    w.uint(bits);
  }
  static std::size_t size(double) { return 8; }
  static constexpr std::size_t min_size() { return 8; }
  static bool read(Reader& r, double& v) {
    std::uint64_t bits = 0;
    if (!r.uint(bits)) return false;
    std::memcpy(&v, &bits, 8);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& s) {
    w.uint(static_cast<std::uint64_t>(s.size()));
    w.bytes(s.data(), s.size());
  }
  static std::size_t size(const std::string& s) { return 8 + s.size(); }
  static constexpr std::size_t min_size() { return 8; }
  static bool read(Reader& r, std::string& s) {
    std::uint64_t n = 0;
    if (!r.uint(n) || n > r.remaining()) return false;
    if (!is_valid_utf8(r.peek(), static_cast<std::size_t>(n))) return false;
    s.assign(reinterpret_cast<const char*>(r.peek()), static_cast<std::size_t>(n));
    r.skip(static_cast<std::size_t>(n));
    return true;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    w.uint(static_cast<std::uint8_t>(v ? 1 : 0));
    if (v) w.put(*v);
  }
  static std::size_t size(const std::optional<T>& v) { return 1 + (v ? Codec<T>::size(*v) : 0); }
  static constexpr std::size_t min_size() { return 1; }
  static bool read(Reader& r, std::optional<T>& v) {
    std::uint8_t tag = 0;
    if (!r.uint(tag) || tag > 1) return false;
    if (tag == 0) {
      v.reset();
      return true;
    }
    T inner{};
    if (!r.get(inner)) return false;
    v = std::move(inner);
    return true;
  }
};

// Lists and sets share one reading loop with the bounded reservation.
template <class C, class T>
struct ListCodec {
  static void write(Writer& w, const C& c) {
    w.uint(static_cast<std::uint64_t>(c.size()));
    for (const auto& e : c) w.put(e);
  }
  static std::size_t size(const C& c) {
    std::size_t n = 8;
    for (const auto& e : c) n += Codec<T>::size(e);
    return n;
  }
  static constexpr std::size_t min_size() { return 8; }
  static bool read(Reader& r, C& out) {
    std::uint64_t count = 0;
    if (!r.uint(count)) return false;
    // A count the bytes left can't hold fails here, before any room is
    // reserved or any element read; the reservation is then bounded by the
    // bytes as well as by the cap.
    std::size_t least = Codec<T>::min_size();
    if (count > r.remaining() / (least == 0 ? 1 : least)) return false;
    C c;
    if constexpr (requires { c.reserve(std::size_t{}); }) {
      std::uint64_t cap = list_reserve_cap<T>();
      c.reserve(static_cast<std::size_t>(count < cap ? count : cap));
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      T e{};
      if (!r.get(e)) return false;
      if constexpr (requires { c.push_back(std::move(e)); }) {
        c.push_back(std::move(e));
      } else {
        c.insert(std::move(e));
      }
    }
    out = std::move(c);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<std::vector<T>, T> {};
template <class T>
struct Codec<std::set<T>> : ListCodec<std::set<T>, T> {};
template <class T>
struct Codec<std::unordered_set<T>> : ListCodec<std::unordered_set<T>, T> {};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& w, const std::array<T, N>& a) {
    for (const auto& e : a) w.put(e);
  }
  static std::size_t size(const std::array<T, N>& a) {
    std::size_t n = 0;
    for (const auto& e : a) n += Codec<T>::size(e);
    return n;
  }
  static constexpr std::size_t min_size() { return N * Codec<T>::min_size(); }
  static bool read(Reader& r, std::array<T, N>& a) {
    for (auto& e : a)
      if (!r.get(e)) return false;
    return true;
  }
};

template <class E>
struct Codec<E, std::enable_if_t<FieldlessEnum<E>>> {
  static void write(Writer& w, E e) { w.uint(static_cast<std::uint32_t>(e)); }
  static std::size_t size(E) { return 4; }
  static constexpr std::size_t min_size() { return 4; }
  static bool read(Reader& r, E& e) {
    std::uint32_t idx = 0;
    if (!r.uint(idx) || idx >= static_cast<std::uint32_t>(record_variant_count(E{}))) return false;
    e = static_cast<E>(idx);
    return true;
  }
};

template <class R>
struct Codec<R, std::enable_if_t<Record<R>>> {
  static void write(Writer& w, const R& rec) {
    R::visit_fields(rec, [&](const auto& f) { w.put(f); });
  }
  static std::size_t size(const R& rec) {
    Sizer s;
    R::visit_fields(rec, [&](const auto& f) { s.put(f); });
    return s.total;
  }
  // The fields are reached through a default value; only their types count.
  static constexpr std::size_t min_size() {
    R rec{};
    std::size_t n = 0;
    R::visit_fields(rec, [&](const auto& f) { n += Codec<std::decay_t<decltype(f)>>::min_size(); });
    return n;
  }
  static bool read(Reader& r, R& rec) {
    bool ok = true;
    R::visit_fields(rec, [&](auto& f) {
      if (ok) ok = r.get(f);
    });
    return ok;
  }
};

template <class... Alts>
struct Codec<std::variant<Alts...>> {
  using V = std::variant<Alts...>;
  static void write(Writer& w, const V& v) {
    w.uint(static_cast<std::uint32_t>(v.index()));
    std::visit([&](const auto& alt) { w.put(alt); }, v);
  }
  static std::size_t size(const V& v) {
    return 4 + std::visit([](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::size(alt); }, v);
  }
  static constexpr std::size_t min_size() { return 4 + std::min({Codec<Alts>::min_size()...}); }
  static bool read(Reader& r, V& v) {
    std::uint32_t idx = 0;
    if (!r.uint(idx) || idx >= sizeof...(Alts)) return false;
    return read_index(r, v, idx, std::index_sequence_for<Alts...>{});
  }

 private:
  template <std::size_t... I>
  static bool read_index(Reader& r, V& v, std::uint32_t idx, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = read_alt<I>(r, v), true) : false) || ...);
    return ok;
  }
  template <std::size_t I>
  static bool read_alt(Reader& r, V& v) {
    std::variant_alternative_t<I, V> alt{};
    if (!r.get(alt)) return false;
    v.template emplace<I>(std::move(alt));
    return true;
  }
};

// Socket address: variant 0 = IPv4 (4 octets, u16 port), 1 = IPv6 (16
// octets, u16 port). Flow label and scope id are not stored.
template <>
struct Codec<SocketAddr> {
  static void write(Writer& w, const SocketAddr& a) {
    w.uint(static_cast<std::uint32_t>(a.is_v6 ? 1 : 0));
    w.bytes(a.ip.data(), a.is_v6 ? 16 : 4);
    w.uint(a.port);
  }
  static std::size_t size(const SocketAddr& a) { return a.is_v6 ? 22 : 10; }
  static constexpr std::size_t min_size() { return 10; }
  static bool read(Reader& r, SocketAddr& a) {
    std::uint32_t idx = 0;
    if (!r.uint(idx) || idx > 1) return false;
    SocketAddr out;
    out.is_v6 = idx == 1;
    if (!r.take(out.ip.data(), out.is_v6 ? 16 : 4) || !r.uint(out.port)) return false;
    a = out;
    return true;
  }
};

// --- entry points ---------------------------------------------------------

template <class T>
std::size_t encoded_size(const T& v) {
  return Codec<T>::size(v);
}

// Appends v's bytes to out.
template <class T>
void encode_into(std::vector<std::uint8_t>& out, const T& v) {
  Writer w(out);
  w.put(v);
}

// A buffer of exactly encoded_size(v) bytes holding v.
template <class T>
std::vector<std::uint8_t> encode(const T& v) {
  std::vector<std::uint8_t> out;
  out.reserve(encoded_size(v));
  encode_into(out, v);
  return out;
}

// Reads one T from the front of in; bytes after it are ignored.
template <class T>
Decoded<T> decode(std::span<const std::uint8_t> in) {
  Reader r(in);
  T v{};
  if (!r.get(v)) return unexpected(DecodeError{});
  return v;
}

}  // namespace pondrel::record
