// Arithmetic and comparison on objects, with direct paths where one operand is
// an exact float and the other an exact float or int: those operators have no
// side effects, so computing in double gives the interpreter's very result
// without its dispatch. Everything else goes through the generic protocols.
#pragma once

#include <cmath>
#include <utility>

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
    if (af && PyInt_CheckExact(b)) {
        x = PyFloat_AS_DOUBLE(a);
        y = static_cast<double>(PyInt_AS_LONG(b));
        return true;
    }
    if (bf && PyInt_CheckExact(a)) {
        x = static_cast<double>(PyInt_AS_LONG(a));
        y = PyFloat_AS_DOUBLE(b);
        return true;
    }
    return false;
}

/// An exact float, or an exact int that the float comparison takes as a
/// double: magnitude below 2**48 (larger ones it compares through longs).
inline bool comparableAsDouble(Borrowed o, double& out) noexcept {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (!PyInt_CheckExact(o)) return false;
    const long v = PyInt_AS_LONG(o);
    const unsigned long magnitude = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    if (magnitude >> 48) return false;
    out = static_cast<double>(v);
    return true;
}

namespace detail {
inline Ref floatResult(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
}  // namespace detail

/// a + b
inline Ref add(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x + y);
    return Ref::steal(PyNumber_Add(a, b));
}

/// a - b
inline Ref subtract(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x - y);
    return Ref::steal(PyNumber_Subtract(a, b));
}

/// a * b
inline Ref multiply(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y)) return detail::floatResult(x * y);
    return Ref::steal(PyNumber_Multiply(a, b));
}

/// a % b: Python's floored modulo, taking the sign of b. A zero divisor goes
/// the generic way, which raises the interpreter's ZeroDivisionError.
inline Ref remainder(Borrowed a, Borrowed b) {
    double x, y;
    if (asDoubles(a, b, x, y) && y != 0.0) {
        double mod = std::fmod(x, y);
        if (mod != 0.0) {
            if ((y < 0) != (mod < 0)) mod += y;
        } else {
            mod = std::copysign(0.0, y);
        }
        return detail::floatResult(mod);
    }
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

/// A chain of additions and multiplications, v = ((v op a) op b) ...: while
/// v is the value of an exact float it is kept as a double, so the chain's
/// intermediate float objects are never made. The result is the same.
class Chain {
public:
    explicit Chain(Ref start) noexcept : object_(std::move(start)) {}

    /// v = v + other; false with the error set.
    bool add(Borrowed other) { return apply(other, Op::Add); }
    /// v = v * other; false with the error set.
    bool multiply(Borrowed other) { return apply(other, Op::Multiply); }
    /// The value as an object (null if making it failed).
    Ref result() { return plain_ ? detail::floatResult(value_) : std::move(object_); }

private:
    enum class Op { Add, Multiply };

    static double run(Op op, double x, double y) noexcept { return op == Op::Add ? x + y : x * y; }

    bool apply(Borrowed other, Op op) {
        double x, y;
        if (plain_) {
            if (PyFloat_CheckExact(other) || PyInt_CheckExact(other)) {
                y = PyFloat_CheckExact(other) ? PyFloat_AS_DOUBLE(other) : static_cast<double>(PyInt_AS_LONG(other));
                value_ = run(op, value_, y);
                return true;
            }
            object_ = detail::floatResult(value_);
            plain_ = false;
            if (!object_) return false;
        } else if (asDoubles(object_.get(), other, x, y)) {
            value_ = run(op, x, y);
            plain_ = true;
            object_ = Ref();
            return true;
        }
        Borrowed v = object_.get();
        object_ = Ref::steal(op == Op::Add ? PyNumber_Add(v, other) : PyNumber_Multiply(v, other));
        return static_cast<bool>(object_);
    }

    Ref object_;
    double value_ = 0.0;
    bool plain_ = false;
};

}  // namespace modkit
