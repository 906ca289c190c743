#include "wire/codec.hpp"

#include <algorithm>
#include <cstring>

#include "common/utf8.hpp"
#include "wire/varint.hpp"

namespace pondrel::wire {

namespace {

// Room reserved in advance for a list, whatever count it announces; further
// room comes as elements actually decode.
constexpr std::uint32_t kListReserveLimit = 1024;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) { enum_names(e); };

// --- writing -----------------------------------------------------------------

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out, bool defer_tail = false) : out_(out), defer_tail_(defer_tail) {}

  // With defer_tail, the bytes of the last byte-string field written, when
  // nothing followed it: they belong behind `out`, which holds all else.
  std::span<const std::uint8_t> tail() const { return tail_; }

  // One field of a field table.
  template <class T>
  void operator()(std::string_view, const T& f, FieldOptions = {}) { put(f); }
  void operator()(std::string_view, const std::optional<std::string>& f, FieldOptions o = {}) {
    // InputFocus's last field: a plain String, empty when absent.
    if (!o.trailing) put(f);
    else if (f) put(*f);
    else varint(0);
  }

  void byte(std::uint8_t b) {
    settle_tail();
    out_.push_back(b);
  }
  void varint(std::uint64_t v) {
    settle_tail();
    std::uint8_t buf[10];
    std::size_t n = put_varint(v, buf);
    out_.insert(out_.end(), buf, buf + n);
  }
  void raw(const void* p, std::size_t n) {
    settle_tail();
    auto b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }

  void put(std::uint8_t v) { byte(v); }
  void put(bool v) { byte(v ? 1 : 0); }
  void put(std::uint16_t v) { varint(v); }
  void put(std::uint32_t v) { varint(v); }
  void put(std::uint64_t v) { varint(v); }
  void put(std::int32_t v) { varint(zigzag_encode(v)); }
  void put(const std::string& s) {
    varint(s.size());
    raw(s.data(), s.size());
  }
  void put(const std::vector<std::uint8_t>& b) {
    varint(b.size());
    if (defer_tail_)
      tail_ = b;
    else
      raw(b.data(), b.size());
  }
  void put(const std::array<std::uint8_t, 32>& a) { raw(a.data(), a.size()); }
  void put(const SocketAddr& a) {
    byte(a.is_v6 ? 6 : 4);
    raw(a.ip.data(), a.is_v6 ? 16 : 4);
    varint(a.port);
  }
  void put(const LayoutScreenId& id) {
    if (const auto* peer = std::get_if<LayoutScreenId::Peer>(&id.value)) {
      byte(1);
      put(*peer);
    } else {
      byte(0);
    }
  }
  template <WireEnum E>
  void put(E e) { byte(static_cast<std::uint8_t>(e)); }
  template <class T>
  void put(const std::optional<T>& o) {
    byte(o ? 1 : 0);
    if (o) put(*o);
  }
  template <class T>
  void put(const std::vector<T>& list) {
    varint(list.size());
    for (const auto& e : list) put(e);
  }
  template <HasFieldTable R>
  void put(const R& rec) { FieldTable<R>::visit(rec, *this); }

 private:
  // A deferred byte string followed by another field goes in its place.
  void settle_tail() {
    if (tail_.empty()) return;
    const auto t = tail_;
    tail_ = {};
    out_.insert(out_.end(), t.begin(), t.end());
  }

  std::vector<std::uint8_t>& out_;
  bool defer_tail_ = false;
  std::span<const std::uint8_t> tail_;
};

// --- reading -----------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}

  bool ok() const { return ok_; }
  bool at_end() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  void refuse() { ok_ = false; }

  bool byte(std::uint8_t& b) {
    if (!ok_ || p_ == end_) return ok_ = false;
    b = *p_++;
    return true;
  }
  bool flag(std::uint8_t& b) { return byte(b) && (b <= 1 || (ok_ = false)); }
  template <class U, std::size_t MaxBytes>
  bool varint(U& v) {
    if (!ok_) return false;
    std::size_t used = 0;
    if (read_varint<U, MaxBytes>(p_, end_, v, used) != VarintRead::Ok) return ok_ = false;
    p_ += used;
    return true;
  }
  bool u32(std::uint32_t& v) { return varint<std::uint32_t, 5>(v); }
  // A length that must lie within the input; a view of its bytes.
  bool sized(std::span<const std::uint8_t>& out) {
    std::uint32_t n = 0;
    if (!u32(n)) return false;
    if (n > remaining()) return ok_ = false;
    out = {p_, n};
    p_ += n;
    return true;
  }

  void get(std::uint8_t& v) { byte(v); }
  void get(bool& v) {
    std::uint8_t b = 0;
    if (flag(b)) v = b == 1;
  }
  void get(std::uint16_t& v) {
    std::uint32_t w = 0;
    if (!u32(w)) return;
    if (w > 0xFFFF) return refuse();
    v = static_cast<std::uint16_t>(w);
  }
  void get(std::uint32_t& v) { u32(v); }
  void get(std::uint64_t& v) { varint<std::uint64_t, 10>(v); }
  void get(std::int32_t& v) {
    std::uint32_t u = 0;
    if (u32(u)) v = zigzag_decode(u);
  }
  void get(std::string& s) {
    std::span<const std::uint8_t> b;
    if (!sized(b)) return;
    if (!is_valid_utf8(b.data(), b.size())) return refuse();
    s.assign(reinterpret_cast<const char*>(b.data()), b.size());
  }
  void get(std::vector<std::uint8_t>& v) {
    std::span<const std::uint8_t> b;
    if (sized(b)) v.assign(b.begin(), b.end());
  }
  void get(std::span<const std::uint8_t>& v) { sized(v); }
  void get(std::array<std::uint8_t, 32>& a) {
    if (!ok_ || remaining() < a.size()) return refuse();
    std::memcpy(a.data(), p_, a.size());
    p_ += a.size();
  }
  void get(SocketAddr& a) {
    std::uint8_t family = 0;
    if (!byte(family)) return;
    if (family != 4 && family != 6) return refuse();
    SocketAddr out;
    out.is_v6 = family == 6;
    std::size_t n = out.is_v6 ? 16 : 4;
    if (remaining() < n) return refuse();
    std::memcpy(out.ip.data(), p_, n);
    p_ += n;
    get(out.port);
    if (ok_) a = out;
  }
  void get(LayoutScreenId& id) {
    std::uint8_t marker = 0;
    if (!flag(marker)) return;
    if (marker == 0) {
      id.value = LayoutScreenId::Local{};
      return;
    }
    LayoutScreenId::Peer peer;
    get(peer);
    if (ok_) id.value = std::move(peer);
  }
  template <WireEnum E>
  void get(E& e) {
    std::uint8_t b = 0;
    if (!byte(b)) return;
    if (b >= enum_names(E{}).size()) return refuse();
    e = static_cast<E>(b);
  }
  template <class T>
  void get(std::optional<T>& o) {
    std::uint8_t marker = 0;
    if (!flag(marker)) return;
    if (marker == 0) {
      o.reset();
      return;
    }
    T v{};
    get(v);
    if (ok_) o = std::move(v);
  }
  template <class T>
  void get(std::vector<T>& list) {
    std::uint32_t count = 0;
    if (!u32(count)) return;
    list.clear();
    list.reserve(std::min(count, kListReserveLimit));
    for (std::uint32_t i = 0; i < count && ok_; ++i) {
      T e{};
      get(e);
      if (ok_) list.push_back(std::move(e));
    }
  }
  template <HasFieldTable R>
  void get(R& rec) { FieldTable<R>::visit(rec, FieldReader{*this}); }

  // InputFocus's last field, read leniently: missing, empty or unreadable
  // all mean absent, and none of them refuses the message.
  void get_trailing(std::optional<std::string>& s) {
    s.reset();
    if (!ok_ || at_end()) return;
    Reader probe = *this;
    std::string text;
    probe.get(text);
    if (probe.ok() && !text.empty()) s = std::move(text);
    p_ = probe.ok() ? probe.p_ : end_;
  }

  struct FieldReader {
    Reader& r;
    template <class T>
    void operator()(std::string_view, T& f, FieldOptions = {}) { if (r.ok()) r.get(f); }
    void operator()(std::string_view, std::optional<std::string>& f, FieldOptions o = {}) {
      if (!r.ok()) return;
      if (o.trailing) r.get_trailing(f);
      else r.get(f);
    }
  };

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// --- the tag table -----------------------------------------------------------

using DecodeFn = std::optional<Message> (*)(Reader&);

template <std::size_t I>
std::optional<Message> decode_variant(Reader& r) {
  using T = std::variant_alternative_t<I, Message>;
  T v{};
  T::visit_fields(v, Reader::FieldReader{r});
  if (!r.ok()) return std::nullopt;
  return Message(std::in_place_index<I>, std::move(v));
}

template <std::size_t... I>
constexpr std::array<DecodeFn, 256> make_decoders(std::index_sequence<I...>) {
  std::array<DecodeFn, 256> table{};
  ((table[std::variant_alternative_t<I, Message>::kTag] = &decode_variant<I>), ...);
  return table;
}

constexpr auto kDecoders = make_decoders(std::make_index_sequence<kMessageVariantCount>{});

// Routed with its payload as a view: the same field table, read without
// copying the payload.
struct RoutedView {
  std::string origin_device_id;
  std::uint64_t origin_seq = 0;
  std::optional<SocketAddr> origin_addr;
  std::uint8_t ttl = 0;
  std::optional<std::string> target_device_id;
  std::span<const std::uint8_t> payload;
};

}  // namespace

void encode_message_into(const Message& m, std::vector<std::uint8_t>& out) {
  Writer w(out);
  std::visit(
      [&](const auto& v) {
        w.byte(v.kTag);
        v.visit_fields(v, w);
      },
      m);
}

std::span<const std::uint8_t> encode_message_head(const Message& m, std::vector<std::uint8_t>& out) {
  Writer w(out, true);
  std::visit(
      [&](const auto& v) {
        w.byte(v.kTag);
        v.visit_fields(v, w);
      },
      m);
  return w.tail();
}

std::size_t encoded_message_size(const Message& m) {
  std::vector<std::uint8_t> head;
  const auto tail = encode_message_head(m, head);
  return head.size() + tail.size();
}

std::vector<std::uint8_t> encode_message(const Message& m) {
  std::vector<std::uint8_t> out;
  encode_message_into(m, out);
  return out;
}

std::optional<Message> decode_message(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  DecodeFn fn = kDecoders[bytes[0]];
  if (fn == nullptr) return std::nullopt;
  Reader r(bytes.subspan(1));
  return fn(r);
}

std::optional<std::span<const std::uint8_t>> peek_routed_payload(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != Routed::kTag) return std::nullopt;
  Reader r(bytes.subspan(1));
  RoutedView view;
  Routed::visit_fields(view, Reader::FieldReader{r});
  if (!r.ok()) return std::nullopt;
  return view.payload;
}

std::uint8_t message_tag(const Message& m) {
  return std::visit([](const auto& v) { return v.kTag; }, m);
}

std::string_view message_kind_name(const Message& m) {
  return std::visit([](const auto& v) { return v.kName; }, m);
}

}  // namespace pondrel::wire
