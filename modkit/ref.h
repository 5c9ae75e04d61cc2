// Reference ownership: the one owner type for interpreter references.
//
// Rules used throughout the modules:
//  - a function that returns Ref hands over an owned (new) reference;
//  - a parameter or variable of type Borrowed is a borrowed pointer: it is
//    valid only while its owner keeps it alive and is never released here;
//  - Ref::steal takes over a new reference returned by the C API,
//    Ref::borrow takes a new reference of its own to a borrowed pointer;
//  - an object kept for the whole process is held by a Kept, and owned slots
//    of our own objects change through replaceSlot and clearSlot: no
//    reference count is touched anywhere else.
#pragma once

#include <Python.h>

#include <utility>

namespace modkit {

/// A borrowed pointer: visibly not owned.
using Borrowed = PyObject*;

/// Owns one reference; null means "no object" (an error is then usually set).
class Ref {
public:
    Ref() noexcept = default;
    /// Takes over a new reference (may be null).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    /// Makes a reference of its own to a borrowed pointer (may be null).
    static Ref borrow(Borrowed p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    Ref(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    /// Hands the reference to the caller (e.g. as a function's result).
    [[nodiscard]] PyObject* release() noexcept {
        PyObject* t = p_;
        p_ = nullptr;
        return t;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

/// A new reference to None, the usual result of a procedure.
inline Ref none() noexcept { return Ref::borrow(Py_None); }

/// Puts `value` into an owned slot of an object or record. The old occupant is
/// released last: releasing it may run code that reads the slot again.
inline void replaceSlot(PyObject*& slot, Ref value) noexcept {
    Ref old = Ref::steal(slot);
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
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /// Keeps `value` (may be null) in place of what was kept.
    void keep(Ref value) noexcept { replaceSlot(p_, std::move(value)); }

private:
    PyObject* p_ = nullptr;
};

}  // namespace modkit
