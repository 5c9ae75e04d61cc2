// The interpreter's dispatch of a binary number operator, step for step, up
// to the point where it would report the pair unsupported: each operand's
// slot in the interpreter's order, and on Python 2 the coercion of numbers
// that do not take mixed operands. The caller words the error itself, which
// costs less than the interpreter's formatting.
#pragma once

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// One binary slot of the number methods (nb_add, nb_subtract, ...): one
/// that needs no flag of its own on Python 2.
using BinarySlot = binaryfunc PyNumberMethods::*;

/// Whether a slot's answer is NotImplemented: it declined.
inline bool declined(const Ref& r) noexcept { return r.get() == Py_NotImplemented; }

/// a <slot> b as the interpreter dispatches it: the result, NotImplemented
/// (a new reference) when every slot declined, or null with the error set.
Ref binaryDispatch(PyObject* a, PyObject* b, BinarySlot slot);

/// The interpreter's TypeError for an operator `op` that no slot took.
[[gnu::cold]] void raiseUnsupported(const char* op, PyObject* a, PyObject* b);

/// a + b as PyNumber_Add works it out: the dispatch, then the left
/// operand's concatenation.
Ref add(PyObject* a, PyObject* b);

/// a - b as PyNumber_Subtract works it out.
Ref subtract(PyObject* a, PyObject* b);

}  // namespace interp
}  // namespace modkit
