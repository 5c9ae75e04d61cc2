// The one error idiom of our function bodies: a failed step throws PyErrorSet
// (the Python error already set), and the boundary the interpreter called
// catches it once, adds the function's traceback entry and returns null.
#pragma once

#include <cassert>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "modkit/traceback.h"

namespace modkit {

/// Thrown when a C-API call failed and the Python error is already set. It
/// carries only the line of the failing statement, for the traceback entry.
struct PyErrorSet {
    int line;
#if defined(__SANITIZE_ADDRESS__)
    const void* frame = __builtin_frame_address(0);  // the throwing function's (see clearUnwound)
#endif
};

/// Leaves the body: the error is already set. Out of line and cold, so that
/// the operations' success paths carry no throwing code.
[[noreturn, gnu::cold, gnu::noinline]] void propagate(int line = __builtin_LINE());

/// Sets `type(message)` and leaves the body.
[[noreturn, gnu::cold, gnu::noinline]] void raise(Borrowed type, const char* message, int line = __builtin_LINE());

/// Makes the C++ runtime's per-thread state for throwing exist now, at
/// import, and the key our stack records are found by: made at the first
/// throw instead, it would need memory just when memory may have run out, and
/// the loader aborts the process when it cannot allocate a thread's storage.
void prepareThreadState() noexcept;

namespace detail {

/// Debug builds check the interpreter's convention at every boundary: no
/// error pending on the way in, and null on the way out exactly when one is.
inline void assertEntered() noexcept { assert(!PyErr_Occurred()); }
inline void assertLeft([[maybe_unused]] const void* result) noexcept {
    assert((result == nullptr) == (PyErr_Occurred() != nullptr));
}

/// Under AddressSanitizer, called where the error is caught: clears the
/// redzones of the frames the throw unwound. The runtime does that itself
/// only while less than 64 MiB of stack is in use, and a recursion through
/// our functions on an unlimited stack goes deeper; later calls reusing that
/// stack would then be reported. Does nothing in other builds.
[[gnu::always_inline]] inline void clearUnwound([[maybe_unused]] const PyErrorSet& e) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kThrowerFrame = 64 * 1024;  // room for the throwing function's own locals
    char* low = static_cast<char*>(const_cast<void*>(e.frame)) - kThrowerFrame;
    char* high = static_cast<char*>(__builtin_frame_address(0));
    if (high > low) __asan_unpoison_memory_region(low, static_cast<std::size_t>(high - low));
#endif
}

}  // namespace detail

/// Runs a body for the interpreter: its Ref result handed over, or null with
/// the function's traceback entry added at the failing statement's line.
template <class Body>
PyObject* boundary(const Entry& entry, Body&& body) noexcept {
    detail::assertEntered();
    PyObject* result = nullptr;
    try {
        result = body().release();
    } catch (const PyErrorSet& e) {
        detail::clearUnwound(e);
        addTraceback(entry, e.line);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    detail::assertLeft(result);
    return result;
}

/// Runs a function of ours inside another one: its entry is added as its own
/// boundary would add it, and the error goes on at the caller's `line`.
template <class Body>
auto nested(const Entry& entry, int line, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (PyErrorSet& e) {
        addTraceback(entry, e.line);
        e.line = line;
        throw;  // the same exception goes on, now at the caller's line
    }
}

/// A value passed with the line of the statement that passes it, for calls
/// whose trailing parameters leave no room for a defaulted line argument.
template <class T>
struct Sited {
    Sited(T v, int l = __builtin_LINE()) noexcept : value(v), line(l) {}  // NOLINT: converts implicitly
    T value;
    int line;
};

}  // namespace modkit
