// The one error idiom of our function bodies: a failed step throws PyErrorSet
// (the Python error already set), and the boundary the interpreter called
// catches it once, adds the function's traceback entry and returns null.
#pragma once

#include <cassert>
#include <new>

#include "modkit/traceback.h"

namespace modkit {

/// Thrown when a C-API call failed and the Python error is already set. It
/// carries only the line of the failing statement, for the traceback entry.
struct PyErrorSet {
    int line;
};

/// Leaves the body: the error is already set.
[[noreturn]] inline void propagate(int line = __builtin_LINE()) { throw PyErrorSet{line}; }

/// Sets `type(message)` and leaves the body.
[[noreturn]] inline void raise(Borrowed type, const char* message, int line = __builtin_LINE()) {
    PyErr_SetString(type, message);
    throw PyErrorSet{line};
}

namespace detail {

/// Debug builds check the interpreter's convention at every boundary: no
/// error pending on the way in, and null on the way out exactly when one is.
inline void assertEntered() noexcept { assert(!PyErr_Occurred()); }
inline void assertLeft([[maybe_unused]] const void* result) noexcept {
    assert((result == nullptr) == (PyErr_Occurred() != nullptr));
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
        addTraceback(entry, e.line);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    detail::assertLeft(result);
    return result;
}

/// The same for slots whose error result is -1 and whose body returns nothing.
template <class Body>
int statusBoundary(const Entry& entry, Body&& body) noexcept {
    detail::assertEntered();
    int status = -1;
    try {
        body();
        status = 0;
    } catch (const PyErrorSet& e) {
        addTraceback(entry, e.line);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    assert((status < 0) == (PyErr_Occurred() != nullptr));
    return status;
}

/// Runs a function of ours inside another one: its entry is added as its own
/// boundary would add it, and the error goes on at the caller's `line`.
template <class Body>
auto nested(const Entry& entry, int line, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const PyErrorSet& e) {
        addTraceback(entry, e.line);
        throw PyErrorSet{line};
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
