// Checked results: what every step of a body returns, so that a failure goes
// back up through each caller as a return, never as a C++ exception. A null
// Ref or Borrowed, a Maybe without a value, a Status or bool that is false:
// the step failed and its Python error is set.
#pragma once

#include <utility>

#include "modkit/ref.h"

namespace modkit {

/// The outcome of a step that gives no value. Default-made it is a failure,
/// so `return {};` leaves any body the same way.
class [[nodiscard]] Status {
public:
    constexpr Status() noexcept = default;
    static constexpr Status ok() noexcept { return Status(State::Ok); }
    /// A failure whose line the caller's own statement already recorded (a
    /// loop's step that failed inside the same body): the loop keeps it.
    static constexpr Status failedInside() noexcept { return Status(State::FailedInside); }
    explicit constexpr operator bool() const noexcept { return state_ == State::Ok; }
    constexpr bool keepsLine() const noexcept { return state_ == State::FailedInside; }

private:
    enum class State : unsigned char { Failed, Ok, FailedInside };
    explicit constexpr Status(State s) noexcept : state_(s) {}
    State state_ = State::Failed;
};

/// A step's success.
constexpr Status ok() noexcept { return Status::ok(); }

/// A C-API status or count: negative means the error is set.
constexpr Status succeeded(int status) noexcept { return status < 0 ? Status() : ok(); }

/// A value, or nothing when the step failed. Default-made it holds nothing.
template <class T>
class [[nodiscard]] Maybe {
public:
    Maybe() noexcept = default;
    Maybe(T value) noexcept : value_(std::move(value)), ok_(true) {}  // NOLINT: a result converts implicitly
    explicit operator bool() const noexcept { return ok_; }
    T& operator*() noexcept { return value_; }
    T take() noexcept { return std::move(value_); }

private:
    T value_{};
    bool ok_ = false;
};

/// A C-API count or size: negative means the error is set.
inline Maybe<Py_ssize_t> counted(Py_ssize_t n) noexcept { return n < 0 ? Maybe<Py_ssize_t>() : Maybe<Py_ssize_t>(n); }

/// A C-API truth value (1, 0, or -1 with the error set).
inline Maybe<bool> truthOf(int v) noexcept { return v < 0 ? Maybe<bool>() : Maybe<bool>(v != 0); }

namespace detail {

// What a step gives the statement it is in when it succeeded.
inline Ref valueOf(Ref&& r) noexcept { return std::move(r); }
inline Borrowed valueOf(Borrowed p) noexcept { return p; }
template <class T>
T valueOf(Maybe<T>&& m) noexcept { return m.take(); }
inline Status valueOf(Status s) noexcept { return s; }  // so that `return STEP(step);` passes a Status on
inline void valueOf(bool) noexcept {}

inline bool succeededStep(const Ref& r) noexcept { return static_cast<bool>(r); }
inline bool succeededStep(Borrowed p) noexcept { return p != nullptr; }
template <class T>
bool succeededStep(const Maybe<T>& m) noexcept { return static_cast<bool>(m); }
inline bool succeededStep(Status s) noexcept { return static_cast<bool>(s); }
inline bool succeededStep(bool ok) noexcept { return ok; }

template <class R>
bool keepsLine(const R&) noexcept { return false; }
inline bool keepsLine(Status s) noexcept { return s.keepsLine(); }

}  // namespace detail

}  // namespace modkit
