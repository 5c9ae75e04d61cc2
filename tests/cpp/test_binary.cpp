// Addition and subtraction of ours against the interpreter's own, over every
// pair of a table of operands: the same slots called in the same order, the
// same result, the same exception and message.
#include "modkit/interp/binary.h"

#include <gtest/gtest.h>

#include <string>

#include "modkit/interp/text.h"
#include "modkit/ref.h"
#include "tests/cpp/embedded.h"

namespace {

using namespace modkit;

// Adapts interp::add to the calling convention of a built-in function, so that the Python text can
// call it just as it calls operator.add. The items are read without a size check: args must hold
// two operands, as outcome's f(a, b) passes. They stay borrowed from the tuple, while release()
// hands the result's reference to the interpreter.
PyObject* oursAdd(PyObject*, PyObject* args) {
    return interp::add(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1)).release();
}

PyObject* oursSubtract(PyObject*, PyObject* args) {
    return interp::subtract(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1)).release();
}

#if PY_MAJOR_VERSION < 3
// A C type of Python 2 that takes no mixed operands: the dispatch coerces
// it. Its mode picks what its coercion does: 0 declines, 1 gives two
// floats, 2 gives itself twice, 3 fails.
struct Legacy {
    PyObject_HEAD
    long mode;
};

// Set once the operand text has run and before any Legacy operand is added or subtracted. It stays
// valid between pairs because outcome empties the list in place with del log[:] instead of binding
// a new one.
PyObject* legacyLog = nullptr;  // the operands' log list, borrowed from their namespace

// Writes into the same list as the Python classes, so the order of C and Python slot calls is
// compared too.
void note(const char* what) {
    Ref entry = Ref::steal(Py_BuildValue("(ss)", "legacy", what));
    if (entry) PyList_Append(legacyLog, entry.get());
}

// Follows the nb_coerce protocol: 0 with a new reference in both pointers, 1 when no coercion is
// offered, -1 with an exception set.
int legacyCoerce(PyObject** a, PyObject** b) {
    note("coerce");
    // The mode is read from the operand whose type carries this slot; when both are Legacy, the
    // first one passed decides.
    PyObject* self = Py_TYPE(*a)->tp_as_number->nb_coerce == legacyCoerce ? *a : *b;
    switch (reinterpret_cast<Legacy*>(self)->mode) {
    case 1:
        *a = PyFloat_FromDouble(1.5);
        *b = PyFloat_FromDouble(0.25);
        // The two floats differ so that operand order shows in a subtraction: 1.5 - 0.25 is 1.25,
        // the other way round it is -1.25.
        return 0;
    case 2:
        // One reference for each of the two pointers, since the caller releases both.
        Py_INCREF(self);
        Py_INCREF(self);
        *a = *b = self;
        return 0;
    case 3:
        PyErr_SetString(PyExc_KeyError, "legacy coercion");
        return -1;
    }
    // Mode 0 and any mode without a case end here, with the operands untouched and no exception
    // set.
    return 1;
}

// Ignores the operands: the log entry and the returned string both name the slot that ran, so a
// wrong choice of slot shows in either.
PyObject* legacyAnswer(PyObject*, PyObject*, const char* what) {
    note(what);
    return PyString_FromString(what);
}

PyObject* legacyAdd(PyObject* a, PyObject* b) { return legacyAnswer(a, b, "add"); }
PyObject* legacySubtract(PyObject* a, PyObject* b) { return legacyAnswer(a, b, "subtract"); }

PyObject* legacyNew(PyTypeObject* type, PyObject* args, PyObject*) {
    long mode;
    if (!PyArg_ParseTuple(args, "l", &mode)) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self) reinterpret_cast<Legacy*>(self)->mode = mode;
    return self;
}

// Static storage starts zeroed, so every slot that readyLegacy does not fill is null before
// PyType_Ready.
PyNumberMethods legacyNumbers;
PyTypeObject legacyType;

// Must run before the operand text, which creates Legacy(0) to Legacy(3) from this namespace on
// Python 2.
bool readyLegacy(PyObject* ns) {
    // A static type has no allocator to set its count, so it starts with one reference of its own.
    Py_REFCNT(&legacyType) = 1;
    legacyType.tp_name = "Legacy";
    legacyType.tp_basicsize = sizeof(Legacy);
    legacyNumbers.nb_add = legacyAdd;
    legacyNumbers.nb_subtract = legacySubtract;
    legacyNumbers.nb_coerce = legacyCoerce;
    legacyType.tp_as_number = &legacyNumbers;
    // The default flags of Python 2 include CHECKTYPES; without it the interpreter coerces mixed
    // operands before it calls nb_add or nb_subtract.
    legacyType.tp_flags = Py_TPFLAGS_DEFAULT & ~Py_TPFLAGS_CHECKTYPES;
    legacyType.tp_new = legacyNew;
    if (PyType_Ready(&legacyType) < 0) return false;
    return PyDict_SetItemString(ns, "Legacy", reinterpret_cast<PyObject*>(&legacyType)) == 0;
}
#else
bool readyLegacy(PyObject*) { return true; }
#endif

// The test picks entries by index, so their order must match its pairs table. Static, because a
// function object keeps a pointer to its definition.
PyMethodDef kOurs[] = {
    {"add", oursAdd, METH_VARARGS, nullptr},
    {"subtract", oursSubtract, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Operands whose slots log each call and answer as told; subclasses whose
// reflected method goes first; sequences; on Python 2 classic instances with
// and without coercion, and coercion that fails.
const char kOperands[] = R"(
import operator, sys
from fractions import Fraction
log = []

class Logged(object):
    def __init__(self, tag, answer=NotImplemented):
        self.tag, self.answer = tag, answer
    def __repr__(self):
        return 'Logged(%r)' % self.tag
    def _say(self, what):
        log.append((self.tag, what))
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer
    def __add__(self, o): return self._say('add')
    def __radd__(self, o): return self._say('radd')
    def __sub__(self, o): return self._say('sub')
    def __rsub__(self, o): return self._say('rsub')

class Derived(Logged):
    pass

class OwnReflected(Logged):
    def __rsub__(self, o): return self._say('own rsub')
    def __radd__(self, o): return self._say('own radd')

class OnlyReflected(object):
    def __rsub__(self, o):
        log.append(('only', 'rsub'))
        return 'reflected'
    __radd__ = __rsub__

class Items(list):
    pass

class Float(float):
    def __rsub__(self, o):
        log.append(('float', 'rsub'))
        return 'float rsub'
    def __radd__(self, o):
        log.append(('float', 'radd'))
        return NotImplemented

class Int(int):
    def __sub__(self, o):
        log.append(('int', 'sub'))
        return NotImplemented

operands = [1, -2.5, True, 10 ** 30, 1j, Fraction(1, 3), None, 'ab', [1], (2,), Items([3]), bytearray(b'x'),
            Logged('a'), Logged('b', 7), Logged('e', ValueError('boom')), Derived('d'), Derived('d7', 8),
            OwnReflected('o', 9), OnlyReflected(), object(), Float(0.5), Int(4)]

if sys.version_info[0] < 3:
    class Classic:
        def __init__(self, tag): self.tag = tag
        def __coerce__(self, o):
            log.append((self.tag, 'coerce'))
            return None
        def __sub__(self, o):
            log.append((self.tag, 'classic sub'))
            return NotImplemented
        def __add__(self, o):
            log.append((self.tag, 'classic add'))
            return 'classic'

    class Coercing:
        def __coerce__(self, o):
            log.append(('coercing', 'coerce'))
            return (1.5, 2)

    class BadCoercion:
        def __coerce__(self, o):
            raise KeyError('coercion')

    class Plain:
        pass

    operands += [Classic('c'), Coercing(), BadCoercion(), Plain(), long(3), u'uni',
                 Legacy(0), Legacy(1), Legacy(2), Legacy(3)]

def outcome(f, a, b):
    del log[:]
    try:
        r = f(a, b)
        return ('ok', type(r).__name__, repr(r), list(log))
    except Exception as e:
        return ('raised', type(e).__name__, str(e), list(log))

def differences(ours, theirs):
    found = []
    for a in operands:
        for b in operands:
            mine, real = outcome(ours, a, b), outcome(theirs, a, b)
            if mine != real:
                found.append('%r, %r: ours %r, the interpreter %r' % (a, b, mine, real))
    return '\n'.join(found)
)";

// The operand text defines differences, which runs both functions on every ordered pair and
// compares result type, repr or exception text, and the log of slot calls. For 1 + Logged('b', 7),
// both must give 7 and log ('b', 'radd'). Python 3 has 22 operands, hence 484 pairs per operation;
// Python 2 has 32, hence 1024.
TEST(BinaryDispatch, SameAsTheInterpreterForEveryPair) {
    embedded::start();
    Ref ns = Ref::steal(PyDict_New());
    ASSERT_TRUE(ns);
    PyDict_SetItemString(ns.get(), "__builtins__", PyEval_GetBuiltins());
    ASSERT_TRUE(readyLegacy(ns.get())) << embedded::takeError();
    Ref ran = Ref::steal(PyRun_String(kOperands, Py_file_input, ns.get(), ns.get()));
    ASSERT_TRUE(ran) << embedded::takeError();
#if PY_MAJOR_VERSION < 3
    legacyLog = PyDict_GetItemString(ns.get(), "log");
#endif
    Ref op = Ref::steal(PyImport_ImportModule("operator"));
    ASSERT_TRUE(op);
    // Left, the name shown in a failure's trace; right, the operator module's function to compare
    // with.
    const char* pairs[][2] = {{"add", "add"}, {"subtract", "sub"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(pairs[i][0]);
        Ref ours = Ref::steal(PyCFunction_New(&kOurs[i], nullptr));
        Ref theirs = Ref::steal(PyObject_GetAttrString(op.get(), pairs[i][1]));
        ASSERT_TRUE(ours && theirs);
        // The dictionary lends this reference, so the next line takes one of its own for the call.
        const Borrowed differences = PyDict_GetItemString(ns.get(), "differences");
        Ref f = Ref::borrow(differences);
        Ref found = Ref::steal(PyObject_CallFunctionObjArgs(f.get(), ours.get(), theirs.get(), nullptr));
        ASSERT_TRUE(found) << embedded::takeError();
        // The text has one line for each differing pair with both outcomes, so a failure prints
        // them all at once.
        const char* text = interp::utf8(found.get());
        EXPECT_STREQ(text ? text : "<not text>", "");
    }
}

}  // namespace
