// Reference ownership: the one owner type for interpreter references.
//
// Rules used throughout the modules:
//  - a function that returns Ref hands over an owned (new) reference;
//  - a parameter or variable of type Borrowed is a borrowed pointer: it is
//    valid only while its owner keeps it alive and is never released here;
//  - Ref::steal takes over a new reference returned by the C API,
//    Ref::borrow takes a new reference of its own to a borrowed pointer;
//  - a Ref or Kept variable (an lvalue) passes as a Borrowed as it is: it
//    outlives the call. A temporary does not convert (its reference is gone
//    at the end of the statement), nor does either go to Ref::steal. Where a
//    pointer goes to the C API itself, .get() says so: some of its calls
//    steal the reference they are given;
//  - an object kept for the whole process is held by a Kept, and owned slots
//    of our own objects change through replaceSlot and clearSlot: no
//    reference count is touched anywhere else.
#pragma once

#include <Python.h>

#include <type_traits>
#include <utility>

namespace modkit {

/// A borrowed pointer: visibly not owned.
using Borrowed = PyObject*;

class Kept;

namespace detail {
struct NoTruthTag {};
/// A type only a bool can come from, besides a pointer: see Ref's conversions.
using NoTruth = int NoTruthTag::*;
}  // namespace detail

/// Owns one reference; null means "no object" (an error is then usually set).
class Ref {
public:
    Ref() noexcept = default;
    /// Takes over the new reference a C-API call just returned (may be null).
    static Ref steal(PyObject*&& fresh) noexcept { return Ref(fresh); }
    // A named pointer is a borrowed one (an argument, an item): stealing it
    // would release a reference the caller still counts.
    static Ref steal(PyObject*& named) = delete;        // a borrowed pointer is not stolen: take a reference of its own with Ref::borrow(...)
    static Ref steal(PyObject* const& named) = delete;  // a borrowed pointer is not stolen: take a reference of its own with Ref::borrow(...)
    // An owner's reference is its own: stealing it would release it twice.
    static Ref steal(const Ref&) = delete;
    static Ref steal(const Kept&) = delete;
    /// Takes over the reference an owning variable or slot holds, and empties it.
    static Ref adopt(PyObject*& owner) noexcept {
        PyObject* p = owner;
        owner = nullptr;
        return Ref(p);
    }
    /// Makes a reference of its own to a borrowed pointer (may be null),
    /// named first: a pointer straight from a C-API call is usually new.
    static Ref borrow(PyObject* const& p) noexcept {
        if (p) Py_INCREF(p);
        return Ref(p);
    }
    /// Another reference to what an owner holds.
    static Ref borrow(const Ref& owner) noexcept { return borrowHeld(owner.p_); }
    static Ref borrow(const Kept& owner) noexcept;
    static Ref borrow(PyObject*&& fresh) = delete;  // a C-API call's new reference is taken with Ref::steal(...); a borrowed one is named first: Borrowed item = ...; Ref::borrow(item)
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    Ref(const Ref&) = delete;
    // Py_XDECREF spelt out: the compiler may keep Py_XDECREF out of line, and
    // every owner in every loop pays the call.
    [[gnu::always_inline]] ~Ref() {
        if (p_) Py_DECREF(p_);
    }

    PyObject* get() const noexcept { return p_; }
    /// Borrowed from a variable, valid while it holds the reference.
    operator Borrowed() const& noexcept { return p_; }  // NOLINT: passes where a borrowed pointer is taken
    operator Borrowed() const&& = delete;              // a temporary's reference dies with the statement
    /// Truth stays explicit: through the pointer, a Ref would pass as a bool.
    /// A second conversion that a bool could come from makes that ambiguous
    /// (a conversion template would cloud the messages of every other).
    operator detail::NoTruth() const = delete;
    /// Hands the reference to the caller (e.g. as a function's result).
    [[nodiscard]] PyObject* release() noexcept {
        PyObject* t = p_;
        p_ = nullptr;
        return t;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    static Ref borrowHeld(PyObject* p) noexcept {
        if (p) Py_INCREF(p);
        return Ref(p);
    }
    PyObject* p_ = nullptr;
};

/// A new reference to one of the interpreter's objects that live for the process.
inline Ref immortal(PyObject* const& o) noexcept { return Ref::borrow(o); }

/// Puts `value` into an owned slot of an object or record. The old occupant is
/// released last: releasing it may run code that reads the slot again.
inline void replaceSlot(PyObject*& slot, Ref value) noexcept {
    Ref old = Ref::adopt(slot);
    slot = value.release();
}

/// Empties an owned slot (tp_clear, dealloc), the old occupant released last.
inline void clearSlot(PyObject*& slot) noexcept { replaceSlot(slot, Ref()); }

/// An object kept until the process ends: the module state, host types, the
/// strings and code objects of our functions. Never released on its own:
/// static destructors run after the interpreter has finalised, when releasing
/// an object is no longer safe. Only replacing it (an import retried after a
/// failed one) releases what it held.
class Kept {
public:
    constexpr Kept() noexcept = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    Borrowed get() const noexcept { return p_; }
    operator Borrowed() const& noexcept { return p_; }  // NOLINT: as Ref's
    operator Borrowed() const&& = delete;
    operator detail::NoTruth() const = delete;
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /// Keeps `value` (may be null) in place of what was kept.
    void keep(Ref value) noexcept { replaceSlot(p_, std::move(value)); }

private:
    PyObject* p_ = nullptr;
};

inline Ref Ref::borrow(const Kept& owner) noexcept {
    const Borrowed held = owner.get();
    return borrow(held);
}

}  // namespace modkit
