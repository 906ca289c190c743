#include "wire/message_text.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace pondrel::wire {

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) { enum_names(e); };


template <class T>
std::size_t payload_size(const T& v) {
  if constexpr (requires { v.size(); }) return v.size();
  else return 0;
}

struct TextWriter {
  std::string& out;

  template <class Table, class R>
  void record(std::string_view name, const R& rec) {
    out += name;
    bool first = true;
    auto field = [&](std::string_view field_name, const auto& f, FieldOptions o = {}) {
      out += first ? " { " : ", ";
      first = false;
      out += field_name;
      out += ": ";
      switch (o.shown) {
        case Shown::Value: value(f); break;
        case Shown::Redacted: out += "<redacted>"; break;
        case Shown::Size: out += fmt::format("<{} bytes>", payload_size(f)); break;
      }
    };
    Table::visit(rec, field);
    if (!first) out += " }";
  }

  void value(std::uint8_t v) { out += fmt::to_string(static_cast<unsigned>(v)); }
  void value(bool v) { out += v ? "true" : "false"; }
  void value(std::uint16_t v) { out += fmt::to_string(v); }
  void value(std::uint32_t v) { out += fmt::to_string(v); }
  void value(std::uint64_t v) { out += fmt::to_string(v); }
  void value(std::int32_t v) { out += fmt::to_string(v); }
  void value(const std::string& s) { append_quoted(out, s); }
  void value(const SocketAddr& a) { out += a.to_string(); }
  void value(const LayoutScreenId& id) {
    if (const auto* peer = std::get_if<LayoutScreenId::Peer>(&id.value)) value(*peer);
    else out += "Local";
  }
  template <TextEnum E>
  void value(E e) { out += enum_names(e)[static_cast<std::size_t>(e)]; }
  template <class T>
  void value(const std::optional<T>& o) {
    if (!o) {
      out += "None";
      return;
    }
    out += "Some(";
    value(*o);
    out += ')';
  }
  template <class T>
  void sequence(const T& items) {
    out += '[';
    bool first = true;
    for (const auto& e : items) {
      if (!first) out += ", ";
      first = false;
      value(e);
    }
    out += ']';
  }
  template <class T>
  void value(const std::vector<T>& v) { sequence(v); }
  template <class T, std::size_t N>
  void value(const std::array<T, N>& a) { sequence(a); }
  template <HasFieldTable R>
  void value(const R& rec) { record<FieldTable<R>>(FieldTable<R>::name, rec); }
};

// Declaration order where a message's log order differs from its wire order.
template <class T>
struct LogTable {
  template <class S, class V>
  static void visit(S& s, V&& v) {
    if constexpr (requires { T::visit_log_fields(s, v); }) T::visit_log_fields(s, v);
    else T::visit_fields(s, v);
  }
};

}  // namespace

std::string message_log_text(const Message& m) {
  std::string out;
  TextWriter w{out};
  std::visit([&](const auto& v) { w.record<LogTable<std::decay_t<decltype(v)>>>(v.kName, v); }, m);
  return out;
}

}  // namespace pondrel::wire
