// A value or a member of the error set. Errors travel as values: nothing in
// the program throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace sorvik {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(error) { assert(error != Error::None); }  // NOLINT

  bool ok() const { return error_ == Error::None; }
  explicit operator bool() const { return ok(); }
  Error error() const { return error_; }

  T& value() & { assert(ok()); return *value_; }
  const T& value() const& { assert(ok()); return *value_; }
  T&& value() && { assert(ok()); return std::move(*value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::optional<T> value_;
  Error error_ = Error::None;
};

}  // namespace sorvik

// Propagates the error of an expression yielding Error or Result<T>.
#define SORVIK_TRY(expr)                                                  \
  do {                                                                    \
    if (auto sorvik_try_error = ::sorvik::detail::errorOf(expr);          \
        sorvik_try_error != ::sorvik::Error::None)                        \
      return sorvik_try_error;                                            \
  } while (0)

namespace sorvik::detail {
inline Error errorOf(Error error) { return error; }
template <class T>
Error errorOf(const Result<T>& result) { return result.error(); }
}  // namespace sorvik::detail
