// Argument tuples built directly from borrowed pointers, and plain Python
// functions run without one.
#include "modkit/call.h"

#include <frameobject.h>

#include "modkit/lookup.h"

namespace modkit {

namespace {

/// Code flags that change nothing about how a call fills the frame: they
/// steer only the compiler (nested scopes, future statements).
constexpr int kCompileOnlyFlags = CO_NESTED | CO_FUTURE_DIVISION |
                                  CO_FUTURE_ABSOLUTE_IMPORT | CO_FUTURE_WITH_STATEMENT |
                                  CO_FUTURE_PRINT_FUNCTION | CO_FUTURE_UNICODE_LITERALS;

/// Whether calling `f` with `n` positional arguments only binds them, in
/// order, to fresh locals: a Python function taking exactly `n` parameters,
/// no *args or **kwargs, not a generator, with no free or cell variables.
/// Defaults are never used when every parameter is given.
bool isPlainFunction(Borrowed f, std::size_t n) {
    if (!PyFunction_Check(f)) return false;
    const PyCodeObject* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f));
    return (code->co_flags & ~kCompileOnlyFlags) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&
           static_cast<std::size_t>(code->co_argcount) == n && PyTuple_GET_SIZE(code->co_cellvars) == 0 &&
           PyTuple_GET_SIZE(code->co_freevars) == 0;
}

/// Runs such a function as the interpreter's own call does: a new frame
/// filled straight from the arguments (`first`, if any, then `args`).
Ref runPlainFunction(Borrowed f, Borrowed first, std::initializer_list<Borrowed> args) {
    PyThreadState* state = PyThreadState_GET();
    Ref frameRef = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(
        state, reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f)), PyFunction_GET_GLOBALS(f), nullptr)));
    if (!frameRef) return Ref();
    PyFrameObject* frame = reinterpret_cast<PyFrameObject*>(frameRef.get());
    PyObject** locals = frame->f_localsplus;
    if (first) *locals++ = Ref::borrow(first).release();
    for (Borrowed a : args) *locals++ = Ref::borrow(a).release();
    Ref result = Ref::steal(PyEval_EvalFrameEx(frame, 0));
    // Releasing the frame may start a deep chain of deallocations.
    ++state->recursion_depth;
    frameRef = Ref();
    --state->recursion_depth;
    return result;
}

Ref packed(Borrowed first, std::initializer_list<Borrowed> args) {
    const Py_ssize_t offset = first ? 1 : 0;
    Ref tuple = Ref::steal(PyTuple_New(offset + static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return tuple;
    if (first) PyTuple_SET_ITEM(tuple.get(), 0, Ref::borrow(first).release());
    Py_ssize_t i = offset;
    for (Borrowed a : args) PyTuple_SET_ITEM(tuple.get(), i++, Ref::borrow(a).release());
    return tuple;
}

/// The plain function that obj.<name> would bind to obj, or null: the type
/// takes the generic attribute lookup, its attribute is a Python function (a
/// non-data descriptor) and the instance dict, which comes first, has no such
/// name. Calling it with obj first is what calling the bound method does.
Ref methodFunction(Borrowed obj, const Name& name) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_getattro != PyObject_GenericGetAttr || !type->tp_dict) return Ref();
    Borrowed function = typeLookup(type, name);
    if (!function || !PyFunction_Check(function)) return Ref();
    Ref held = Ref::borrow(function);
    Ref dict = Ref::borrow(instanceDict(obj));
    if (dict && dictItem(dict.get(), name)) return Ref();
    return held;
}

}  // namespace

Ref callWith(Borrowed f, std::initializer_list<Borrowed> args) {
    if (isPlainFunction(f, args.size())) return runPlainFunction(f, nullptr, args);
    Ref tuple = packed(nullptr, args);
    return tuple ? Ref::steal(PyObject_Call(f, tuple.get(), nullptr)) : Ref();
}

Ref callMethod(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args) {
    if (Ref function = methodFunction(obj, name)) {
        if (isPlainFunction(function.get(), args.size() + 1)) return runPlainFunction(function.get(), obj, args);
        Ref tuple = packed(obj, args);
        return tuple ? Ref::steal(PyObject_Call(function.get(), tuple.get(), nullptr)) : Ref();
    }
    Ref attr = attribute(obj, name);
    if (!attr) return attr;
    if (PyMethod_Check(attr.get()) && PyMethod_GET_SELF(attr.get())) {
        Borrowed function = PyMethod_GET_FUNCTION(attr.get()), self = PyMethod_GET_SELF(attr.get());
        if (isPlainFunction(function, args.size() + 1)) return runPlainFunction(function, self, args);
        Ref tuple = packed(self, args);
        return tuple ? Ref::steal(PyObject_Call(function, tuple.get(), nullptr)) : Ref();
    }
    return callWith(attr.get(), args);
}

}  // namespace modkit
