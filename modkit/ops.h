// Operations for function bodies: each does what the interpreter's statement
// does and returns a checked result (a null Ref, a Maybe without a value or a
// failed Status, the error then set), for a body to take through STEP(...):
// one observable step per line and no error plumbing. New references come
// back as Ref.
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

/// obj.<name>
[[gnu::always_inline]] inline Ref attr(Borrowed obj, const Name& name) { return attribute(obj, name); }

/// obj.<name> = value
inline Status setAttr(Borrowed obj, const Name& name, Borrowed value) {
    return setAttribute(obj, name, value) ? ok() : Status();
}

/// A module-level name, looked up now (the module namespace, then the builtins).
inline Ref global(const Name& name) { return lookupGlobal(name); }

/// f(args...)
inline Ref call(Borrowed f, std::initializer_list<Borrowed> args = {}) { return callWith(f, args); }

/// f(*args, **kw) with a ready argument tuple (kw may be null).
inline Ref callTuple(Borrowed f, Borrowed args, Borrowed kw = nullptr) {
    return Ref::steal(PyObject_Call(f, args, kw));
}

/// f(positional..., name=value, ...) with the keyword names of `names`, in order.
inline Ref callWithKeywords(Borrowed f, std::initializer_list<Borrowed> positional, const KeywordNames& names,
                            std::initializer_list<Borrowed> values) {
    return interp::callWithKeywords(f, positional, names.get(), values);
}

/// obj.<name>(args...)
inline Ref callMethod(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args = {}) {
    return modkit::callMethod(obj, name, args);
}

/// o[i]
inline Ref item(Borrowed o, Py_ssize_t i) { return getItem(o, i); }

/// o[i] of a point or another object seldom a list or tuple: the same item, found sooner.
inline Ref pointItem(Borrowed o, Py_ssize_t i) { return getItemBySlot(o, i); }

/// o[i] = value
inline Status setItem(Borrowed o, Py_ssize_t i, Borrowed value) {
    return modkit::setItem(o, i, value) ? ok() : Status();
}

/// bool(o)
inline Maybe<bool> truth(Borrowed o) { return truthOf(modkit::truth(o)); }

/// len(o)
inline Maybe<Py_ssize_t> length(Borrowed o) { return counted(PyObject_Length(o)); }

/// isinstance(o, cls)
inline Maybe<bool> isInstance(Borrowed o, Borrowed cls) { return truthOf(PyObject_IsInstance(o, cls)); }

/// o in container, for a set.
inline Maybe<bool> setContains(Borrowed container, Borrowed o) { return truthOf(PySet_Contains(container, o)); }

/// The float conversion narrowed to single precision.
inline Maybe<float> float32(Borrowed o) {
    float out;
    if (!toFloat32(o, out)) return {};
    return out;
}

/// The float conversion in double precision: 0.3 stays 0.3.
inline Maybe<double> float64(Borrowed o) {
    double out;
    if (!toFloat64(o, out)) return {};
    return out;
}

/// The 32-bit signed integer conversion.
inline Maybe<int> int32(Borrowed o) {
    int out;
    if (!toInt32(o, out)) return {};
    return out;
}

/// A Python float.
inline Ref number(double v) { return Ref::steal(PyFloat_FromDouble(v)); }

/// A Python int.
inline Ref integer(long v) { return Ref::steal(interp::integer(v)); }

/// A new str from UTF-8 text.
inline Ref text(const char* s) { return Ref::steal(interp::text(s)); }

/// A Python int for a size or position.
inline Ref size(Py_ssize_t v) { return Ref::steal(interp::integer(v, 0)); }

/// A new empty dict.
inline Ref dict() { return Ref::steal(PyDict_New()); }

/// ns[name] = value on a dict.
inline Status define(Borrowed ns, const Name& name, Borrowed value) {
    return succeeded(PyDict_SetItem(ns, name.get(), value));
}

/// tuple(o)
inline Ref tuple(Borrowed o) { return Ref::steal(PySequence_Tuple(o)); }

/// set(o)
inline Ref set(Borrowed o) { return Ref::steal(PySet_New(o)); }

/// An error of `type` with `message`: the step that raises it always fails.
[[gnu::cold]] inline Status raise(Borrowed type, const char* message) {
    PyErr_SetString(type, message);
    return {};
}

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
inline Status checkSignals() { return succeeded(PyErr_CheckSignals()); }

/// checkSignals every `Every` steps of a long loop: a handler gets its turn
/// within a few thousand points without a check per point.
template <unsigned Every = 4096>
class SignalPoll {
public:
    Status step() {
        if (++count_ < Every) return ok();
        count_ = 0;
        return checkSignals();
    }

private:
    unsigned count_ = 0;
};

/// The metaclass a class statement with the one base `base` and the namespace `ns` picks.
inline Ref metaclassFor(Borrowed ns, Borrowed base) { return interp::classStatementMetaclass(ns, base); }

/// Whether assert statements run (not under python -O).
inline bool assertionsEnabled() noexcept { return !interp::optimizing(); }

/// A new empty list.
inline Ref list() { return Ref::steal(PyList_New(0)); }

/// Room for `room` appends in a new empty list (see interp::makeRoom).
inline void makeRoom(Borrowed list, Py_ssize_t room) noexcept { interp::makeRoom(list, room); }

/// A new list holding `items` (borrowed), in order.
inline Ref listOf(std::initializer_list<Borrowed> items) {
    Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!out) return out;
    Py_ssize_t i = 0;
    for (Borrowed item : items) PyList_SET_ITEM(out.get(), i++, Ref::borrow(item).release());
    return out;
}

/// A new tuple holding `items` (borrowed), in order.
inline Ref tupleOf(std::initializer_list<Borrowed> items) {
    Ref out = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    if (!out) return out;
    Py_ssize_t i = 0;
    for (Borrowed item : items) PyTuple_SET_ITEM(out.get(), i++, Ref::borrow(item).release());
    return out;
}

/// list.append(item) on an exact list.
inline Status append(Borrowed list, Borrowed item) { return succeeded(interp::appendToList(list, item)); }

/// a + b
[[gnu::always_inline]] inline Ref add(Borrowed a, Borrowed b) { return modkit::add(a, b); }
/// a - b
inline Ref subtract(Borrowed a, Borrowed b) { return modkit::subtract(a, b); }
/// a * b
inline Ref multiply(Borrowed a, Borrowed b) { return modkit::multiply(a, b); }
/// a *= b
inline Ref multiplyInPlace(Borrowed a, Borrowed b) { return Ref::steal(PyNumber_InPlaceMultiply(a, b)); }
/// abs(a)
inline Ref absolute(Borrowed a) { return modkit::absolute(a); }
/// a > b, tested for truth.
inline Maybe<bool> greater(Borrowed a, Borrowed b) { return truthOf(modkit::greater(a, b)); }
/// `a op b` tested for truth, e.g. op = Py_LT.
inline Maybe<bool> compare(Borrowed a, Borrowed b, int op) {
    Ref result = Ref::steal(PyObject_RichCompare(a, b, op));
    if (!result) return {};
    return truth(result.get());
}

/// a, b = iterable (or more names): exactly N values.
template <std::size_t N>
Maybe<std::array<Ref, N>> unpack(Borrowed iterable) {
    std::array<Ref, N> out;
    if (!modkit::unpack(iterable, out.data(), N)) return {};
    return out;
}

/// for item in iterable: step(item), the walk of modkit::forEach, where step
/// returns a Status. A failing step has recorded the line of its own
/// statement, which the loop's statement then keeps.
template <class Step>
Status forEach(Borrowed iterable, Step&& step) {
    bool stepFailed = false;
    const bool walked = modkit::forEach(iterable, [&](Borrowed item) {
        if (step(item)) return true;
        stepFailed = true;
        return false;
    });
    if (walked) return ok();
    return stepFailed ? Status::failedInside() : Status();
}

}  // namespace py
}  // namespace modkit
