// Operations for function bodies: each does what the interpreter's statement
// does and throws PyErrorSet on failure, with the line of the statement that
// called it, so that a body holds one observable step per line and no error
// plumbing. New references come back as Ref.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "modkit/call.h"
#include "modkit/convert.h"
#include "modkit/iterate.h"
#include "modkit/error.h"
#include "modkit/globals.h"
#include "modkit/interp/calls.h"
#include "modkit/interp/flags.h"
#include "modkit/interp/ints.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/text.h"
#include "modkit/items.h"
#include "modkit/lookup.h"
#include "modkit/numbers.h"
#include "modkit/unpack.h"

namespace modkit {
namespace py {

/// A new reference from the C API, or leave with its error.
inline Ref checked(PyObject* newReference, int line = __builtin_LINE()) {
    if (!newReference) propagate(line);
    return Ref::steal(newReference);
}

/// A result of our own nullable helpers, or leave with its error.
inline Ref checked(Ref result, int line = __builtin_LINE()) {
    if (!result) propagate(line);
    return result;
}

/// A C-API status or count: negative means the error is set.
template <class Int>
Int checkedStatus(Int status, int line = __builtin_LINE()) {
    if (status < 0) propagate(line);
    return status;
}

/// A helper's success flag: false means the error is set.
inline void check(bool ok, int line = __builtin_LINE()) {
    if (!ok) propagate(line);
}

/// obj.<name>
inline Ref attr(Borrowed obj, const Name& name, int line = __builtin_LINE()) {
    return checked(attribute(obj, name), line);
}

/// obj.<name> = value
inline void setAttr(Borrowed obj, const Name& name, Borrowed value, int line = __builtin_LINE()) {
    checkedStatus(PyObject_SetAttr(obj, name.get(), value), line);
}

/// A module-level name, looked up now (the module namespace, then the builtins).
inline Ref global(const Name& name, int line = __builtin_LINE()) { return checked(lookupGlobal(name), line); }

/// f(args...)
inline Ref call(Borrowed f, std::initializer_list<Borrowed> args = {}, int line = __builtin_LINE()) {
    return checked(callWith(f, args), line);
}

/// f(*args, **kw) with a ready argument tuple (kw may be null).
inline Ref callTuple(Borrowed f, Borrowed args, Borrowed kw = nullptr, int line = __builtin_LINE()) {
    return checked(PyObject_Call(f, args, kw), line);
}

/// f(positional..., name=value, ...) with the keyword names of `names`, in order.
inline Ref callWithKeywords(Borrowed f, std::initializer_list<Borrowed> positional, const KeywordNames& names,
                            std::initializer_list<Borrowed> values, int line = __builtin_LINE()) {
    return checked(interp::callWithKeywords(f, positional, names.get(), values), line);
}

/// obj.<name>(args...)
inline Ref callMethod(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args = {},
                      int line = __builtin_LINE()) {
    return checked(modkit::callMethod(obj, name, args), line);
}

/// o[i]
inline Ref item(Borrowed o, Py_ssize_t i, int line = __builtin_LINE()) { return checked(getItem(o, i), line); }

/// o[i] = value
inline void setItem(Borrowed o, Py_ssize_t i, Borrowed value, int line = __builtin_LINE()) {
    check(modkit::setItem(o, i, value), line);
}

/// bool(o)
inline bool truth(Borrowed o, int line = __builtin_LINE()) { return checkedStatus(modkit::truth(o), line) != 0; }

/// len(o)
inline Py_ssize_t length(Borrowed o, int line = __builtin_LINE()) { return checkedStatus(PyObject_Length(o), line); }

/// isinstance(o, cls)
inline bool isInstance(Borrowed o, Borrowed cls, int line = __builtin_LINE()) {
    return checkedStatus(PyObject_IsInstance(o, cls), line) != 0;
}

/// The float conversion narrowed to single precision.
inline float float32(Borrowed o, int line = __builtin_LINE()) {
    float out;
    check(toFloat32(o, out), line);
    return out;
}

/// The 32-bit signed integer conversion.
inline int int32(Borrowed o, int line = __builtin_LINE()) {
    int out;
    check(toInt32(o, out), line);
    return out;
}

/// A Python float.
inline Ref number(double v, int line = __builtin_LINE()) { return checked(PyFloat_FromDouble(v), line); }

/// A Python int.
inline Ref integer(long v, int line = __builtin_LINE()) { return checked(interp::integer(v), line); }

/// A new str from UTF-8 text.
inline Ref text(const char* s, int line = __builtin_LINE()) { return checked(interp::text(s), line); }

/// A Python int for a size or position.
inline Ref size(Py_ssize_t v, int line = __builtin_LINE()) { return checked(interp::integer(v, 0), line); }

/// The recursion levels the interpreter's own init step counts while it
/// runs a class's __init__ (the bound method's call, then the function's, on
/// Python 2; the function's alone on 3), entered for the object's life.
class InitCallLevels final {
public:
    InitCallLevels() noexcept {
        while (entered_ < interp::kInitCallLevels && !Py_EnterRecursiveCall(" while calling a Python object")) {
            ++entered_;
        }
    }
    ~InitCallLevels() {
        for (int i = 0; i < entered_; ++i) Py_LeaveRecursiveCall();
    }
    InitCallLevels(const InitCallLevels&) = delete;
    InitCallLevels& operator=(const InitCallLevels&) = delete;

    /// False with RecursionError set when the limit was reached.
    bool entered() const noexcept { return entered_ == interp::kInitCallLevels; }

private:
    int entered_ = 0;
};

/// Runs the handlers of signals that arrived (Ctrl-C's raises
/// KeyboardInterrupt), as the interpreter does between the steps of a loop.
inline void checkSignals(int line = __builtin_LINE()) {
    if (PyErr_CheckSignals() < 0) propagate(line);
}

/// checkSignals every `Every` steps of a long loop: a handler gets its turn
/// within a few thousand points without a check per point.
template <unsigned Every = 4096>
class SignalPoll {
public:
    void step(int line = __builtin_LINE()) {
        if (++count_ < Every) return;
        count_ = 0;
        checkSignals(line);
    }

private:
    unsigned count_ = 0;
};

/// The metaclass a class statement with the one base `base` and the namespace `ns` picks.
inline Ref metaclassFor(Borrowed ns, Borrowed base, int line = __builtin_LINE()) {
    return checked(interp::classStatementMetaclass(ns, base), line);
}

/// Whether assert statements run (not under python -O).
inline bool assertionsEnabled() noexcept { return !interp::optimizing(); }

/// A new empty list.
inline Ref list(int line = __builtin_LINE()) { return checked(PyList_New(0), line); }

/// A new list holding `items` (borrowed), in order.
inline Ref listOf(std::initializer_list<Borrowed> items, int line = __builtin_LINE()) {
    Ref out = checked(PyList_New(static_cast<Py_ssize_t>(items.size())), line);
    Py_ssize_t i = 0;
    for (Borrowed item : items) PyList_SET_ITEM(out.get(), i++, Ref::borrow(item).release());
    return out;
}

/// A new tuple holding `items` (borrowed), in order.
inline Ref tupleOf(std::initializer_list<Borrowed> items, int line = __builtin_LINE()) {
    Ref out = checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())), line);
    Py_ssize_t i = 0;
    for (Borrowed item : items) PyTuple_SET_ITEM(out.get(), i++, Ref::borrow(item).release());
    return out;
}

/// list.append(item) on an exact list.
inline void append(Borrowed list, Borrowed item, int line = __builtin_LINE()) {
    checkedStatus(PyList_Append(list, item), line);
}

/// a + b
inline Ref add(Borrowed a, Borrowed b, int line = __builtin_LINE()) { return checked(modkit::add(a, b), line); }
/// a - b
inline Ref subtract(Borrowed a, Borrowed b, int line = __builtin_LINE()) {
    return checked(modkit::subtract(a, b), line);
}
/// a * b
inline Ref multiply(Borrowed a, Borrowed b, int line = __builtin_LINE()) {
    return checked(modkit::multiply(a, b), line);
}
/// a *= b
inline Ref multiplyInPlace(Borrowed a, Borrowed b, int line = __builtin_LINE()) {
    return checked(PyNumber_InPlaceMultiply(a, b), line);
}
/// abs(a)
inline Ref absolute(Borrowed a, int line = __builtin_LINE()) { return checked(modkit::absolute(a), line); }
/// a > b, tested for truth.
inline bool greater(Borrowed a, Borrowed b, int line = __builtin_LINE()) {
    return checkedStatus(modkit::greater(a, b), line) != 0;
}
/// `a op b` tested for truth, e.g. op = Py_LT.
inline bool compare(Borrowed a, Borrowed b, int op, int line = __builtin_LINE()) {
    Ref result = checked(PyObject_RichCompare(a, b, op), line);
    return truth(result.get(), line);
}

/// a, b = iterable (or more names): exactly N values.
template <std::size_t N>
std::array<Ref, N> unpack(Borrowed iterable, int line = __builtin_LINE()) {
    std::array<Ref, N> out;
    check(modkit::unpack(iterable, out.data(), N), line);
    return out;
}

/// for item in iterable: step(item), the walk of modkit::forEach; a failing
/// step leaves with its own line.
template <class Step>
void forEach(Borrowed iterable, Step&& step, int line = __builtin_LINE()) {
    check(modkit::forEach(iterable,
                          [&](Borrowed item) {
                              step(item);
                              return true;
                          }),
          line);
}

}  // namespace py
}  // namespace modkit
