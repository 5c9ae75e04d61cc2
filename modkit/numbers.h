// Arithmetic and comparison on objects, with direct paths where one operand is
// an exact float and the other an exact float or int: those operators have no
// side effects, so computing in double gives the interpreter's very result
// without its dispatch. Everything else goes through the generic protocols.
#pragma once

#include <cmath>
#include <utility>

#include "modkit/interp/ints.h"
#include "modkit/interp/binary.h"
#include "modkit/interp/objects.h"
#include "modkit/ref.h"

namespace modkit {

/// Both as doubles, as the float operators convert them; false unless one is
/// an exact float and the other an exact float or int (bool is neither).
inline bool asDoubles(Borrowed a, Borrowed b, double& x, double& y) noexcept {
    const bool af = PyFloat_CheckExact(a), bf = PyFloat_CheckExact(b);
    if (af && bf) {
        x = PyFloat_AS_DOUBLE(a);
        y = PyFloat_AS_DOUBLE(b);
        return true;
    }
    long i;
    if (af && interp::smallInt(b, i)) {
        x = PyFloat_AS_DOUBLE(a);
        y = static_cast<double>(i);
        return true;
    }
    if (bf && interp::smallInt(a, i)) {
        x = static_cast<double>(i);
        y = PyFloat_AS_DOUBLE(b);
        return true;
    }
    return false;
}

/// An exact float, or an exact int that fits a C long, as the float
/// operators convert it (bool is neither).
inline bool plainNumber(Borrowed o, double& out) noexcept {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    long i;
    if (!interp::smallInt(o, i)) return false;
    out = static_cast<double>(i);
    return true;
}

/// Whether `o`, a plain number of value `value` (see plainNumber), is one
/// the float comparison takes as a double: a float, or an int of magnitude
/// below 2**48 (larger ones it compares through longs).
inline bool comparedAsDouble(Borrowed o, double value) noexcept {
    constexpr double kExactBelow = 281474976710656.0;  // 2**48
    return PyFloat_CheckExact(o) || std::fabs(value) < kExactBelow;
}

/// An exact float, or an exact int that the float comparison takes as a double.
inline bool comparableAsDouble(Borrowed o, double& out) noexcept {
    return plainNumber(o, out) && comparedAsDouble(o, out);
}

namespace detail {

inline Ref floatResult(double v) { return Ref::steal(PyFloat_FromDouble(v)); }

/// A built-in (not a class statement's) type taking mixed operands: the
/// generic dispatch calls its number slots, C functions, as they are.
inline bool builtinNumbers(PyTypeObject* t) noexcept {
    return !PyType_HasFeature(t, Py_TPFLAGS_HEAPTYPE) && interp::takesMixedOperands(t) &&
           t->tp_as_number;
}

/// No sequence concatenation or repetition to fall back on.
inline bool noSequenceArithmetic(PyTypeObject* t) noexcept {
    const PySequenceMethods* s = t->tp_as_sequence;
    return !s || (!s->sq_concat && !s->sq_repeat);
}

/// builtinNumbers and noSequenceArithmetic together. Such a type is a static
/// one, whose slots nothing can change once it is readied, and it lives for
/// the process: the last type found to pass is remembered.
inline bool directNumbers(PyTypeObject* t) noexcept {
    static PyTypeObject* passed = nullptr;  // one module's own: read and written with the GIL held
    if (t == passed) return true;
    if (!builtinNumbers(t) || !noSequenceArithmetic(t)) return false;
    passed = t;
    return true;
}

/// The generic dispatch's error once every slot declined.
inline Ref unsupported(const char* op, Borrowed a, Borrowed b) {
    interp::raiseUnsupported(op, a, b);
    return Ref();
}

using interp::declined;

/// a op b for two operands of exactly one built-in type whose slot is
/// `slot`, with no sequence fallback: the dispatch asks that slot once, and
/// only that. Null with the error set on failure.
inline Ref sameTypeBinary(binaryfunc slot, const char* op, Borrowed a, Borrowed b) {
    Ref r = Ref::steal(slot(a, b));
    if (!declined(r)) return r;
    return unsupported(op, a, b);
}

/// The slot through which a op b can run directly: both exactly of one
/// built-in type with that slot and no sequence fallback; else null.
inline binaryfunc sameTypeSlot(Borrowed a, Borrowed b, binaryfunc PyNumberMethods::*slot) noexcept {
    PyTypeObject* t = Py_TYPE(a);
    if (Py_TYPE(b) != t || !directNumbers(t)) return nullptr;
    return t->tp_as_number->*slot;
}

}  // namespace detail

/// a + b
[[gnu::always_inline]] inline Ref add(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x + y);
    if (binaryfunc slot = detail::sameTypeSlot(a, b, &PyNumberMethods::nb_add)) {
        return detail::sameTypeBinary(slot, "+", a, b);
    }
    return interp::add(a, b);
}

/// a - b
inline Ref subtract(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x - y);
    if (binaryfunc slot = detail::sameTypeSlot(a, b, &PyNumberMethods::nb_subtract)) {
        return detail::sameTypeBinary(slot, "-", a, b);
    }
    return interp::subtract(a, b);
}

/// a * b
inline Ref multiply(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x * y);
    return Ref::steal(PyNumber_Multiply(a, b));
}

/// v * w for v of a built-in type and an exact float w. The generic dispatch
/// asks v's slot first (float is no subtype of a type with number slots other
/// than float itself), then float's own if it is another, then reports the
/// pair unsupported: done here in that order without its lookups. Anything
/// else goes the generic way.
[[gnu::always_inline]] inline Ref scale(Borrowed v, Borrowed w) {
    PyTypeObject* t = Py_TYPE(v);
    if (!PyFloat_CheckExact(w) || !detail::directNumbers(t) || !t->tp_as_number->nb_multiply) {
        return multiply(v, w);
    }
    const binaryfunc own = t->tp_as_number->nb_multiply, floats = PyFloat_Type.tp_as_number->nb_multiply;
    Ref r = Ref::steal(own(v, w));
    if (!detail::declined(r)) return r;
    if (own != floats) {
        r = Ref::steal(floats(v, w));
        if (!detail::declined(r)) return r;
    }
    return detail::unsupported("*", v, w);
}

/// x % y for doubles as the float operator works it out (y nonzero): the
/// remainder takes the sign of y, a zero one included.
inline double floatRemainder(double x, double y) noexcept {
    if (x > 0.0 && x < y) return x;  // what fmod and the sign rule give, without the division
    double mod = std::fmod(x, y);
    if (mod != 0.0) {
        if ((y < 0) != (mod < 0)) mod += y;
    } else {
        mod = std::copysign(0.0, y);
    }
    return mod;
}

/// a % b: Python's floored modulo, taking the sign of b. A zero divisor goes
/// the generic way, which raises the interpreter's ZeroDivisionError.
inline Ref remainder(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y) && y != 0.0) return detail::floatResult(floatRemainder(x, y));
    return Ref::steal(PyNumber_Remainder(a, b));
}

/// abs(a)
inline Ref absolute(Borrowed a) {
    if (PyFloat_CheckExact(a)) return detail::floatResult(std::fabs(PyFloat_AS_DOUBLE(a)));
    return Ref::steal(PyNumber_Absolute(a));
}

/// a > b tested for truth: 1, 0, or -1 with the error set.
inline int greater(Borrowed a, Borrowed b) {
    double x, y;
    if ((PyFloat_CheckExact(a) || PyFloat_CheckExact(b)) && comparableAsDouble(a, x) &&
        comparableAsDouble(b, y)) {
        return x > y;
    }
    return PyObject_RichCompareBool(a, b, Py_GT);
}

/// A value being worked on by a sequence of operations, v = ((v op a) op b)
/// ...: while v is the value of a float that only exact float arithmetic made,
/// it is kept as a double, so intermediate float objects are never made. An
/// object it starts from is kept as that very object until an operation
/// replaces it. Every result is the one the operators would give.
class Number {
public:
    Number() noexcept = default;
    explicit Number(Ref start) noexcept : object_(std::move(start)) {}

    /// Takes a value worked out in doubles, as the float operators work it out.
    void setPlain(double value) noexcept {
        object_ = Ref();
        value_ = value;
        plain_ = true;
    }

    /// v = v + other; false with the error set.
    bool add(Borrowed other) { return apply<Op::Add>(other); }
    /// v = v - other; false with the error set.
    bool subtract(Borrowed other) { return apply<Op::Subtract>(other); }
    /// v = v * other; false with the error set.
    bool multiply(Borrowed other) { return apply<Op::Multiply>(other); }
    /// v = v % other, Python's floored modulo (a zero divisor goes the generic
    /// way, which raises the interpreter's ZeroDivisionError); false with the error set.
    bool remainder(Borrowed other) { return apply<Op::Remainder>(other); }

    /// Whether the value is kept as a double: the operation that made it ran
    /// no Python code.
    bool isPlain() const noexcept { return plain_; }

    /// The value as a float when it is one (kept, or an exact float object).
    bool asFloat(double& out) const noexcept {
        if (plain_) {
            out = value_;
            return true;
        }
        if (!PyFloat_CheckExact(object_.get())) return false;
        out = PyFloat_AS_DOUBLE(object_.get());
        return true;
    }

    /// The value as an object, made once and kept: later uses see the same
    /// object, as they would see one variable's. Null if making it failed.
    Borrowed get() {
        if (plain_) {
            object_ = detail::floatResult(value_);
            plain_ = false;
        }
        return object_.get();
    }

    /// Makes the object now, so that get() cannot fail; false with the error set.
    bool toObject() { return get() != nullptr; }

    /// toObject() for each, in order, up to the first that fails.
    template <class... More>
    static bool toObjects(Number& first, More&... more) {
        return (first.toObject() && ... && more.toObject());
    }

    /// The value as an object of the caller's own (null if making it failed).
    Ref result() {
        if (plain_) return detail::floatResult(value_);
        return std::move(object_);
    }

private:
    enum class Op { Add, Subtract, Multiply, Remainder };

    template <Op op>
    static double run(double x, double y) noexcept {
        switch (op) {
            case Op::Add: return x + y;
            case Op::Subtract: return x - y;
            case Op::Multiply: return x * y;
            case Op::Remainder: break;
        }
        return floatRemainder(x, y);
    }

    template <Op op>
    bool apply(Borrowed other) {
        double x = value_, y;
        const bool direct = plain_ ? plainNumber(other, y) : asDoubles(object_.get(), other, x, y);
        if (direct && (op != Op::Remainder || y != 0.0)) {
            value_ = run<op>(x, y);
            plain_ = true;
            object_ = Ref();
            return true;
        }
        return applyGeneric(other, op);
    }

    /// The operator itself, on the value as an object.
    __attribute__((noinline)) bool applyGeneric(Borrowed other, Op op) {
        Borrowed v = get();
        if (!v) return false;
        object_ = Ref::steal(generic(op, v, other));
        return static_cast<bool>(object_);
    }

    static PyObject* generic(Op op, Borrowed v, Borrowed other) {
        switch (op) {
            case Op::Add: return interp::add(v, other).release();
            case Op::Subtract: return interp::subtract(v, other).release();
            case Op::Multiply: return PyNumber_Multiply(v, other);
            case Op::Remainder: break;
        }
        return PyNumber_Remainder(v, other);
    }

    Ref object_;
    double value_ = 0.0;
    bool plain_ = false;
};

}  // namespace modkit
