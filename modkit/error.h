// The one error idiom of our function bodies: every step returns a checked
// result (modkit/result.h), and STEP(...) around it leaves the body with a
// plain return when it failed, recording the statement's line on the way. The
// boundary the interpreter called adds the function's traceback entry at the
// line recorded last: the body's own failing statement, since a caller's step
// records its line after the helper it called recorded one of the helper's.
// No C++ exception is ever thrown, so a failure costs a branch per level.
#pragma once

#include <cassert>

#include "modkit/result.h"
#include "modkit/traceback.h"

namespace modkit {

namespace failure {

/// The line recorded by the failing step nearest the body on the way up.
/// Read and written with the GIL held.
extern int line;

[[gnu::cold, gnu::noinline]] void record(int at) noexcept;

/// Records `at` unless the failed result says its line is already recorded.
template <class R>
[[gnu::always_inline]] inline void recordUnlessKept(const R& result, int at) noexcept {
    if (!detail::keepsLine(result)) record(at);
}

}  // namespace failure

/// A failure of any checked result type, `at` recorded as its line: for the
/// machinery that reports at a line of its own choosing (a declaration's).
[[gnu::cold]] inline detail::StepFailure failedAt(int at) noexcept {
    failure::record(at);
    return {};
}

/// Makes the key our per-thread stack records are found by, at import, while
/// memory is there for it.
void prepareThreadState() noexcept;

namespace detail {

/// Debug builds check the interpreter's convention at every boundary: no
/// error pending on the way in, and null on the way out exactly when one is.
inline void assertEntered() noexcept { assert(!PyErr_Occurred()); }
inline void assertLeft([[maybe_unused]] const void* result) noexcept {
    assert((result == nullptr) == (PyErr_Occurred() != nullptr));
}

/// Debug builds also check that a failing body recorded its line: a failure
/// returned without a step (a `return helper();` of a Ref, say) would report
/// a line left over from before.
inline void forgetLine() noexcept {
#ifndef NDEBUG
    failure::line = 0;
#endif
}
inline void assertRecorded() noexcept { assert(failure::line != 0 && "a failure left its body without a step"); }

}  // namespace detail

/// Runs a body for the interpreter: its Ref result handed over, or null with
/// the function's traceback entry added at the failing statement's line.
/// The line found on entry is put back on the way out: a call of ours that a
/// finaliser runs while another body is leaving must not change what that
/// body's boundary reads.
template <class Body>
PyObject* boundary(const Entry& entry, Body&& body) noexcept {
    detail::assertEntered();
    const int outer = failure::line;
    detail::forgetLine();
    PyObject* result = body().release();
    if (__builtin_expect(!result, 0)) {
        detail::assertRecorded();
        addTraceback(entry, failure::line);
    }
    failure::line = outer;
    detail::assertLeft(result);
    return result;
}

/// Runs a function of ours inside another one: on failure its entry is added
/// as its own boundary would add it, and the failure goes back to the caller,
/// whose step records the caller's line.
template <class Body>
auto nested(const Entry& entry, Body&& body) -> decltype(body()) {
    auto result = body();
    if (__builtin_expect(!detail::succeededStep(result), 0)) addTraceback(entry, failure::line);
    return result;
}

}  // namespace modkit

/// One step of a body: the value of a checked result, or, when it failed, the
/// statement's line recorded and the body left with a failure of its own
/// result type (which must be a checked one: Result, Ref, Status, Maybe<T>). A GNU statement expression: an early return is
/// the one thing no function can do for its caller.
#define STEP(...)                                                                         \
    ({                                                                                    \
        auto&& modkitStep = (__VA_ARGS__);                                                \
        if (__builtin_expect(!::modkit::detail::succeededStep(modkitStep), 0)) {          \
            ::modkit::failure::recordUnlessKept(modkitStep, __LINE__);                    \
            return ::modkit::detail::StepFailure{};                                       \
        }                                                                                 \
        ::modkit::detail::valueOf(static_cast<decltype(modkitStep)&&>(modkitStep));       \
    })
