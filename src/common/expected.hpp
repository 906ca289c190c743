#pragma once
// std::expected where the standard library has it (g++ 12 in C++23 mode);
// a small stand-in with the same surface elsewhere, so the decoders also
// build under clang 14 for the libFuzzer targets.
#include <version>
#if defined(__cpp_lib_expected)
#include <expected>
namespace pondrel {
using std::expected;
using std::unexpected;
}  // namespace pondrel
#else
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>
namespace pondrel {

template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(E e) : error_(std::move(e)) {}
  constexpr const E& error() const& { return error_; }
  constexpr E& error() & { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_;
};
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  constexpr expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
             (!std::is_same_v<std::remove_cvref_t<U>, expected>)
  constexpr expected(U&& u) : v_(std::in_place_index<0>, std::forward<U>(u)) {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const { return v_.index() == 0; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr T& operator*() & { return std::get<0>(v_); }
  constexpr const T& operator*() const& { return std::get<0>(v_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() { return &std::get<0>(v_); }
  constexpr const T* operator->() const { return &std::get<0>(v_); }
  constexpr T& value() & { check(); return std::get<0>(v_); }
  constexpr const T& value() const& { check(); return std::get<0>(v_); }
  constexpr T&& value() && { check(); return std::get<0>(std::move(v_)); }
  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  template <class U>
  constexpr T value_or(U&& u) const& { return has_value() ? **this : static_cast<T>(std::forward<U>(u)); }

 private:
  constexpr void check() const { if (!has_value()) std::abort(); }
  std::variant<T, E> v_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : err_(u.error()), has_(false) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : err_(std::move(u).error()), has_(false) {}
  constexpr bool has_value() const { return has_; }
  constexpr explicit operator bool() const { return has_; }
  constexpr void value() const { if (!has_) std::abort(); }
  constexpr void operator*() const {}
  constexpr E& error() & { return err_; }
  constexpr const E& error() const& { return err_; }

 private:
  E err_{};
  bool has_ = true;
};

}  // namespace pondrel
#endif
