// The two ways of calling: vectorcall (Python 3), frames and tuples (Python 2).
#include "modkit/interp/calls.h"

#include <frameobject.h>

#include <cstddef>

namespace modkit {
namespace interp {

namespace {

#if PY_MAJOR_VERSION < 3
/// Code flags that change nothing about how a call fills the frame: they
/// steer only the compiler (nested scopes, future statements).
constexpr int kCompileOnlyFlags = CO_NESTED | CO_FUTURE_DIVISION | CO_FUTURE_ABSOLUTE_IMPORT |
                                  CO_FUTURE_WITH_STATEMENT | CO_FUTURE_PRINT_FUNCTION |
                                  CO_FUTURE_UNICODE_LITERALS;

/// Whether calling `f` with `n` positional arguments only binds them, in
/// order, to fresh locals: a Python function taking exactly `n` parameters,
/// no *args or **kwargs, not a generator, with no free or cell variables.
/// Defaults are never used when every parameter is given.
bool isPlainFunction(PyObject* f, std::size_t n) {
    if (!PyFunction_Check(f)) return false;
    const PyCodeObject* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f));
    return (code->co_flags & ~kCompileOnlyFlags) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&
           static_cast<std::size_t>(code->co_argcount) == n && PyTuple_GET_SIZE(code->co_cellvars) == 0 &&
           PyTuple_GET_SIZE(code->co_freevars) == 0;
}

/// Runs such a function as the interpreter's own call does: a new frame
/// filled straight from the arguments (`first`, if any, then `args`).
Ref runPlainFunction(PyObject* f, PyObject* first, std::initializer_list<PyObject*> args) {
    PyThreadState* state = PyThreadState_GET();
    Ref frameRef = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(
        state, reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f)), PyFunction_GET_GLOBALS(f), nullptr)));
    if (!frameRef) return Ref();
    PyFrameObject* frame = reinterpret_cast<PyFrameObject*>(frameRef.get());
    PyObject** locals = frame->f_localsplus;
    if (first) *locals++ = Ref::borrow(first).release();
    for (PyObject* a : args) *locals++ = Ref::borrow(a).release();
    Ref result = Ref::steal(PyEval_EvalFrameEx(frame, 0));
    // Releasing the frame may start a deep chain of deallocations.
    ++state->recursion_depth;
    frameRef = Ref();
    --state->recursion_depth;
    return result;
}
#endif

Ref packed(PyObject* first, std::initializer_list<PyObject*> args) {
    const Py_ssize_t offset = first ? 1 : 0;
    Ref tuple = Ref::steal(PyTuple_New(offset + static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return tuple;
    if (first) PyTuple_SET_ITEM(tuple.get(), 0, Ref::borrow(first).release());
    Py_ssize_t i = offset;
    for (PyObject* a : args) PyTuple_SET_ITEM(tuple.get(), i++, Ref::borrow(a).release());
    return tuple;
}

Ref callPacked(PyObject* f, PyObject* first, std::initializer_list<PyObject*> args) {
    Ref tuple = packed(first, args);
    return tuple ? Ref::steal(PyObject_Call(f, tuple.get(), nullptr)) : Ref();
}

#if PY_MAJOR_VERSION >= 3
/// The vectorcall every Python function is made with (read by readCallLayout).
vectorcallfunc functionCall = nullptr;

/// f(*args) by vectorcall. A Python function still calling the way it was
/// made is called at once: what PyObject_Vectorcall adds is the check of a
/// result, which the interpreter's own function call always passes.
PyObject* vectorcall(PyObject* f, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    if (Py_TYPE(f) == &PyFunction_Type && reinterpret_cast<PyFunctionObject*>(f)->vectorcall == functionCall) {
        return functionCall(f, args, nargsf, kwnames);
    }
    return PyObject_Vectorcall(f, args, nargsf, kwnames);
}
#endif

}  // namespace

Ref call(PyObject* f, PyObject* first, std::initializer_list<PyObject*> args) {
#if PY_MAJOR_VERSION >= 3
    if (args.size() + 1 >= kMaxVectorArgs) return callPacked(f, first, args);
    // One spare slot in front: a bound method may put its self there.
    PyObject* vector[kMaxVectorArgs + 1];
    std::size_t n = 0;
    if (first) vector[1 + n++] = first;
    for (PyObject* a : args) vector[1 + n++] = a;
    return Ref::steal(vectorcall(f, vector + 1, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
#else
    const std::size_t n = args.size() + (first ? 1 : 0);
    if (isPlainFunction(f, n)) return runPlainFunction(f, first, args);
    return callPacked(f, first, args);
#endif
}

Ref callWithKeywords(PyObject* f, std::initializer_list<PyObject*> positional, PyObject* names,
                     std::initializer_list<PyObject*> values) {
#if PY_MAJOR_VERSION >= 3
    if (positional.size() + values.size() < kMaxVectorArgs) {
        PyObject* vector[kMaxVectorArgs + 1];
        std::size_t n = 1;
        for (PyObject* a : positional) vector[n++] = a;
        for (PyObject* v : values) vector[n++] = v;
        return Ref::steal(vectorcall(f, vector + 1, positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, names));
    }
#endif
    Ref tuple = packed(nullptr, positional);
    Ref dict = Ref::steal(PyDict_New());
    if (!tuple || !dict) return Ref();
    Py_ssize_t i = 0;
    for (PyObject* v : values) {
        if (PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(names, i++), v) < 0) return Ref();
    }
    return Ref::steal(PyObject_Call(f, tuple.get(), dict.get()));
}

Ref callMethodPacked(PyObject* obj, PyObject* name, std::initializer_list<PyObject*> args) {
#if PY_MAJOR_VERSION >= 3
    Ref method = Ref::steal(PyObject_GetAttr(obj, name));
    return method ? callPacked(method.get(), nullptr, args) : Ref();
#else
    // Python 2 has no call by name: the caller binds through its own lookup.
    static_cast<void>(obj);
    static_cast<void>(name);
    static_cast<void>(args);
    PyErr_SetString(PyExc_SystemError, "no method call by name on this interpreter");
    return Ref();
#endif
}

#if PY_MAJOR_VERSION >= 3
bool readCallLayout() {
    // A function made here calls the way every new function does.
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("", "", 0)));
    Ref globals = Ref::steal(PyDict_New());
    if (!code || !globals) return false;
    Ref function = Ref::steal(PyFunction_New(code.get(), globals.get()));
    if (!function) return false;
    functionCall = reinterpret_cast<PyFunctionObject*>(function.get())->vectorcall;
    return true;
}
#endif

}  // namespace interp
}  // namespace modkit
