// The interpreter's dispatch of a binary number operator.
#include "modkit/interp/binary.h"

#include "modkit/interp/objects.h"
#include "modkit/interp/message.h"

namespace modkit {
namespace interp {

namespace {

/// `t`'s slot, where the dispatch asks it directly (on Python 2 the types
/// not taking mixed operands are coerced first instead).
binaryfunc slotOf(PyTypeObject* t, BinarySlot slot) noexcept {
    return t->tp_as_number && takesMixedOperands(t) ? t->tp_as_number->*slot : nullptr;
}

/// Python 2's last step: both operands coerced to one type, whose slot then
/// answers, whatever it answers.
Ref afterCoercion(PyObject* a, PyObject* b, BinarySlot slot) {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(a);
    static_cast<void>(b);
    static_cast<void>(slot);
#else
    if (!takesMixedOperands(Py_TYPE(a)) || !takesMixedOperands(Py_TYPE(b))) {
        const int err = PyNumber_CoerceEx(&a, &b);
        if (err < 0) return Ref();
        if (err == 0) {
            // Both now new references to the coerced operands.
            const Borrowed coercedA = a, coercedB = b;
            Ref ca = Ref::adopt(a), cb = Ref::adopt(b);
            PyNumberMethods* m = Py_TYPE(coercedA)->tp_as_number;
            if (m && m->*slot) return Ref::steal((m->*slot)(coercedA, coercedB));
        }
    }
#endif
    return immortal(Py_NotImplemented);
}

}  // namespace

Ref binaryDispatch(PyObject* a, PyObject* b, BinarySlot slot) {
    PyTypeObject *ta = Py_TYPE(a), *tb = Py_TYPE(b);
    const binaryfunc own = slotOf(ta, slot);
    binaryfunc other = tb != ta ? slotOf(tb, slot) : nullptr;
    if (other == own) other = nullptr;
    if (own) {
        // A subtype's own slot goes first: it may override the reflected operation.
        if (other && PyType_IsSubtype(tb, ta)) {
            Ref r = Ref::steal(other(a, b));
            if (!declined(r)) return r;
            other = nullptr;
        }
        Ref r = Ref::steal(own(a, b));
        if (!declined(r)) return r;
    }
    if (other) {
        Ref r = Ref::steal(other(a, b));
        if (!declined(r)) return r;
    }
    return afterCoercion(a, b, slot);
}

void raiseUnsupported(const char* op, PyObject* a, PyObject* b) {
    raiseMessage(PyExc_TypeError, {"unsupported operand type(s) for ", cut(op, 100), ": '", cut(Py_TYPE(a)->tp_name, 100),
                                   "' and '", cut(Py_TYPE(b)->tp_name, 100), "'"});
}

Ref add(PyObject* a, PyObject* b) {
    Ref r = binaryDispatch(a, b, &PyNumberMethods::nb_add);
    if (!declined(r)) return r;
    // Then the concatenation of the left operand, if it is a sequence.
    PySequenceMethods* s = Py_TYPE(a)->tp_as_sequence;
    if (s && s->sq_concat) return Ref::steal(s->sq_concat(a, b));
    raiseUnsupported("+", a, b);
    return Ref();
}

Ref subtract(PyObject* a, PyObject* b) {
    Ref r = binaryDispatch(a, b, &PyNumberMethods::nb_subtract);
    if (!declined(r)) return r;
    raiseUnsupported("-", a, b);
    return Ref();
}

}  // namespace interp
}  // namespace modkit
