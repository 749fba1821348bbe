// Result<T, E>: a value or an error, the way every module of this program
// reports failure. Errors never travel as exceptions across a module
// boundary. Modelled on std::expected, which the compilers we build with
// (g++ 12, and clang 14 for the fuzzers) do not all offer.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ql {

template <class E>
struct Unexpected {
  E error;
};

// Makes the error alternative of a Result: `return fail(DeviceError::Timeout);`
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  template <class G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : T(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> u) : err_(E(std::move(u.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  E& error() & {
    assert(failed_);
    return err_;
  }
  const E& error() const& {
    assert(failed_);
    return err_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(err_);
  }

 private:
  E err_{};
  bool failed_ = false;
};

// The result of an operation whose error is a sentence the user reads as
// it stands: the one spelling of Result<T, std::string>.
template <class T = void>
using Esito = Result<T, std::string>;

}  // namespace ql

// One line per fallible step: when the step (a Result) failed, the enclosing
// function returns its error, converted to the function's own error type.
// The value of a step that succeeded is dropped.
#define QL_TRY(...)                                        \
  do {                                                     \
    auto&& ql_try_esito_ = (__VA_ARGS__);                  \
    if (!ql_try_esito_.ok()) {                             \
      return ::ql::fail(std::move(ql_try_esito_).error()); \
    }                                                      \
  } while (0)
