// Checked results: what every step of a body returns, so that a failure goes
// back up through each caller as a return, never as a C++ exception. A null
// Ref or Borrowed, a Maybe without a value, a Status or bool that is false:
// the step failed and its Python error is set.
#pragma once

#include <type_traits>
#include <utility>

#include "modkit/ref.h"
#include "modkit/steals.h"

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

namespace detail {
template <class>
inline constexpr bool kNever = false;
}  // namespace detail

/// A value, or nothing when the step failed. Default-made it holds nothing.
/// It has no truth value: `if (py::greater(a, b))` would ask whether the
/// comparison ran, not what it found.
template <class T>
class [[nodiscard]] Maybe {
public:
    Maybe() noexcept = default;
    Maybe(T value) noexcept : value_(std::move(value)), ok_(true) {}  // NOLINT: a result converts implicitly
    /// Whether the step succeeded (the machinery's test; a body uses STEP).
    bool ok() const noexcept { return ok_; }
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    explicit operator B() const noexcept {
        static_assert(detail::kNever<B>, "a Maybe is no truth value: take its value through STEP(...), as in if (STEP(py::greater(a, b)))");
        return ok_;
    }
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

class Checked;
class Result;

namespace detail {
Checked valueOf(Ref&& r) noexcept;
}  // namespace detail

/// A reference a step has checked: what STEP gives for a Ref or a Result,
/// and what a body may return as it is.
class Checked : public Ref {
public:
    operator Result() &&;  // NOLINT: a checked value is a body's result

private:
    explicit Checked(Ref r) noexcept : Ref(std::move(r)) {}
    friend Checked detail::valueOf(Ref&& r) noexcept;
};

namespace detail {
struct StepFailure;

/// What none() gives: a new reference to None made where it goes, into a
/// body's Result or a Ref, with no owner in between.
struct NoneValue {
    operator Ref() const noexcept { return immortal(Py_None); }  // NOLINT: as the Ref it makes
    PyObject* release() const noexcept { return immortal(Py_None).release(); }
};

/// What `return {};` would make of a body's result: refused, since nothing
/// would record the failing statement's line.
struct EmptyBraces {
    template <class Mistake = void>
    EmptyBraces() noexcept {
        static_assert(kNever<Mistake>, "a failure leaves a body through STEP(...), as in Ref f = STEP(Ref::steal(PyNumber_Float(x)))");
    }
};
}  // namespace detail

/// What a body returns: its result, or its failure with the failing
/// statement's line recorded. It is made from a STEP's value, from a named
/// Ref (`return d;`), from none(), or by a STEP failing; never from another
/// function's Ref, whose failure would carry that function's line, nor from
/// `{}`, which records no line.
class [[nodiscard]] Result {
public:
    Result(detail::EmptyBraces = {}) noexcept {}  // NOLINT: refused, see EmptyBraces
    Result(Ref& named) noexcept : ref_(std::move(named)) {}  // NOLINT: a helper's result goes through STEP(...), as in return STEP(helper(...))
    Result(detail::NoneValue none) noexcept : ref_(none) {}  // NOLINT: a procedure's result
    Result(Result&&) noexcept = default;
    Result& operator=(Result&&) noexcept = default;

    explicit operator bool() const noexcept { return static_cast<bool>(ref_); }
    Borrowed get() const noexcept { return ref_.get(); }
    [[nodiscard]] PyObject* release() noexcept { return ref_.release(); }
    /// The reference, for a caller that takes the result as a helper's.
    operator Ref() && noexcept { return std::move(ref_); }  // NOLINT: as a helper's result

private:
    friend struct detail::StepFailure;
    struct Failure {};
    explicit Result(Failure) noexcept {}
    Ref ref_;
};

inline Checked::operator Result() && {
    Ref& value = *this;
    return Result(value);
}

/// A new reference to None, the usual result of a procedure.
constexpr detail::NoneValue none() noexcept { return {}; }

/// What a part of a body (a function whose lines are the body's own)
/// returns for a step result R: a Result for a reference, R otherwise.
template <class R>
using BodyResult = std::conditional_t<std::is_same_v<R, Ref> || std::is_same_v<R, Checked>, Result, R>;

namespace detail {

template <class R>
inline constexpr bool kCheckedResult = false;
template <>
inline constexpr bool kCheckedResult<Ref> = true;
template <>
inline constexpr bool kCheckedResult<Result> = true;
template <>
inline constexpr bool kCheckedResult<Status> = true;
template <>
inline constexpr bool kCheckedResult<PyObject*> = true;
template <class T>
inline constexpr bool kCheckedResult<Maybe<T>> = true;

/// A failed step leaving its function: the failure of whatever checked
/// result the function returns, and of nothing else.
struct StepFailure {
    template <class R>
    operator R() const noexcept {  // NOLINT: converts to the result type returned
        static_assert(kCheckedResult<R>, "STEP(...) leaves a function that returns a checked result: make this one return Maybe<T>, Status or Ref, and STEP it where it is called");
        if constexpr (std::is_same_v<R, Result>) {
            return Result(Result::Failure{});
        } else {
            return R();
        }
    }
};

// What a step gives the statement it is in when it succeeded.
inline Checked valueOf(Ref&& r) noexcept { return Checked(std::move(r)); }
inline Checked valueOf(Result&& r) noexcept { return valueOf(Ref(std::move(r))); }
inline Borrowed valueOf(Borrowed p) noexcept { return p; }
template <class T>
T valueOf(Maybe<T>&& m) noexcept { return m.take(); }
inline Status valueOf(Status s) noexcept { return s; }  // so that `return STEP(step);` passes a Status on
inline void valueOf(bool) noexcept {}

inline bool succeededStep(const Ref& r) noexcept { return static_cast<bool>(r); }
inline bool succeededStep(Borrowed p) noexcept { return p != nullptr; }
inline bool succeededStep(const Result& r) noexcept { return static_cast<bool>(r); }
template <class T>
bool succeededStep(const Maybe<T>& m) noexcept { return m.ok(); }
inline bool succeededStep(Status s) noexcept { return static_cast<bool>(s); }
inline bool succeededStep(bool ok) noexcept { return ok; }

template <class R>
bool keepsLine(const R&) noexcept { return false; }
inline bool keepsLine(Status s) noexcept { return s.keepsLine(); }

}  // namespace detail

}  // namespace modkit
