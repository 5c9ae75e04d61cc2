// Every difference between Python 2.7 and 3.x that the plain baseline meets,
// in one place: the .cpp files call these and read the same for both.
#pragma once

#include <Python.h>
#include <frameobject.h>

#include <cstddef>

#include "modkit/ref.h"

namespace plain {

#if PY_MAJOR_VERSION >= 3
inline constexpr bool kPython3 = true;
#else
inline constexpr bool kPython3 = false;
#endif

/// A new int object (PyInt on 2.7, PyLong on 3).
inline PyObject* intFromLong(long v) {
#if PY_MAJOR_VERSION >= 3
    return PyLong_FromLong(v);
#else
    return PyInt_FromLong(v);
#endif
}

inline PyObject* intFromSsize(Py_ssize_t v) {
#if PY_MAJOR_VERSION >= 3
    return PyLong_FromSsize_t(v);
#else
    return PyInt_FromSsize_t(v);
#endif
}

/// An object's value as a C long, anything else going through its __int__
/// (a float truncates), as PyInt_AsLong does on 2.7. On 3 PyLong_AsLong takes
/// only __index__ (from 3.10), so a plain build calls nb_int itself.
inline long intAsLong(PyObject* o) {
#if PY_MAJOR_VERSION >= 3
    if (PyLong_Check(o)) return PyLong_AsLong(o);
    PyNumberMethods* number = Py_TYPE(o)->tp_as_number;
    if (!number || !number->nb_int) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return -1;
    }
    PyObject* value = number->nb_int(o);
    if (!value) return -1;
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)", Py_TYPE(value)->tp_name);
        Py_DECREF(value);
        return -1;
    }
    const long result = PyLong_AsLong(value);
    Py_DECREF(value);
    return result;
#else
    return PyInt_AsLong(o);
#endif
}

/// An exact int's value as a double (PyInt or PyLong on 2.7, PyLong on 3);
/// false for anything else, or one past a double (no error left set).
inline bool exactIntAsDouble(PyObject* o, double& v) {
#if PY_MAJOR_VERSION < 3
    if (PyInt_CheckExact(o)) {
        v = static_cast<double>(PyInt_AS_LONG(o));
        return true;
    }
#endif
    if (!PyLong_CheckExact(o)) return false;
    v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

/// A new text object (str on both: bytes on 2.7, unicode on 3).
inline PyObject* textFromString(const char* s) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_FromString(s);
#else
    return PyString_FromString(s);
#endif
}

inline PyObject* internFromString(const char* s) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_InternFromString(s);
#else
    return PyString_InternFromString(s);
#endif
}

/// The name of the built-ins module.
inline const char* builtinsModuleName() { return kPython3 ? "builtins" : "__builtin__"; }

/// A function object looked up through a class (obj None or null) or an
/// instance: 2.7 makes an unbound or a bound method, 3 gives the function
/// itself or a bound method.
inline PyObject* bindFunction(PyObject* func, PyObject* obj, PyObject* type) {
    if (obj == Py_None) obj = nullptr;
#if PY_MAJOR_VERSION >= 3
    (void)type;
    if (!obj) {
        Py_INCREF(func);
        return func;
    }
    return PyMethod_New(func, obj);
#else
    return PyMethod_New(func, obj, type);
#endif
}

/// A static type object's reference count, set before it is readied: one
/// reference that is never given back, so it is never freed.
inline void setStaticRefcount(PyTypeObject& t) {
#if PY_MAJOR_VERSION >= 3
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
#else
    t.ob_refcnt = 1;
#endif
}

#if PY_MAJOR_VERSION >= 3
/// The definition of the benchplain module (single-phase initialisation).
inline PyModuleDef& moduleDefinition(const char* name, const char* doc) {
    static PyModuleDef def = {PyModuleDef_HEAD_INIT, name, doc, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
    return def;
}
#endif

/// A new reference to a new module object `name`. On 2.7 the module is also
/// entered in sys.modules (Py_InitModule3 returns it borrowed; the reference
/// is taken here so both give the same ownership).
inline PyObject* createModule(const char* name, const char* doc) {
#if PY_MAJOR_VERSION >= 3
    return PyModule_Create(&moduleDefinition(name, doc));
#else
    PyObject* m = Py_InitModule3(name, nullptr, doc);
    Py_XINCREF(m);
    return m;
#endif
}

/// Whether assert statements run (the interpreter's optimisation flag is 0).
/// Read each call where the interpreter still offers the flag; 3.12 deprecates
/// it, so there it is read once at import from sys.flags.optimize.
#if PY_VERSION_HEX >= 0x030C0000
inline bool& assertionsFlag() {
    static bool enabled = true;
    return enabled;
}
inline bool assertionsEnabled() { return assertionsFlag(); }
#else
inline bool assertionsEnabled() { return !Py_OptimizeFlag; }
#endif

/// Reads the interpreter flags kept at import (false on an error, set).
inline bool readInterpreterFlags() {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* flags = PySys_GetObject("flags");  // borrowed
    if (!flags) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.flags");
        return false;
    }
    PyObject* optimize = PyObject_GetAttrString(flags, "optimize");
    if (!optimize) return false;
    const long level = PyLong_AsLong(optimize);
    Py_DECREF(optimize);
    if (level == -1 && PyErr_Occurred()) return false;
    assertionsFlag() = level == 0;
#endif
    return true;
}

/// A new frame that only carries a traceback entry of `code` at `line`: a
/// frame's line is set in the frame before 3.11; from 3.11 a frame that has
/// run nothing reports its code's first line, so the code object carries it.
inline PyFrameObject* entryFrame(PyObject* code, PyObject* globals, int line) {
    PyFrameObject* frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals, nullptr);
#if PY_VERSION_HEX < 0x030B0000
    if (frame) frame->f_lineno = line;
#else
    (void)line;
#endif
    return frame;
}

/// A call's arguments as the entry point received them. On 3 a fast-call
/// entry gets the caller's stack, the positional count and the keyword names
/// (their values follow the positional ones); on 2.7 the argument tuple and
/// the keyword dict (either may hold nothing).
struct CallArgs {
#if PY_MAJOR_VERSION >= 3
    PyObject* const* stack;
    Py_ssize_t count;
    PyObject* kwnames;  // null or a tuple of str

    Py_ssize_t positionalCount() const { return count; }
    PyObject* positional(Py_ssize_t i) const { return stack[i]; }
    bool hasKeywords() const { return kwnames && PyTuple_GET_SIZE(kwnames) != 0; }
#else
    PyObject* tuple;
    PyObject* kw;

    Py_ssize_t positionalCount() const { return PyTuple_GET_SIZE(tuple); }
    PyObject* positional(Py_ssize_t i) const { return PyTuple_GET_ITEM(tuple, i); }
    bool hasKeywords() const { return kw && PyDict_Size(kw) != 0; }
#endif
};

/// A function's body: `self` is what a closure captured (else null).
using Body = PyObject* (*)(PyObject* self, const CallArgs& args);

/// The calling convention of every function, closure and method that takes
/// arguments: fast call on 3 (no tuple, no dict), tuple and dict on 2.7.
#if PY_MAJOR_VERSION >= 3
inline constexpr int kArgumentsFlags = METH_FASTCALL | METH_KEYWORDS;
template <Body body>
PyObject* entryPoint(PyObject* self, PyObject* const* args, Py_ssize_t count, PyObject* kwnames) {
    return body(self, CallArgs{args, count, kwnames});
}
#else
inline constexpr int kArgumentsFlags = METH_VARARGS | METH_KEYWORDS;
template <Body body>
PyObject* entryPoint(PyObject* self, PyObject* args, PyObject* kw) {
    return body(self, CallArgs{args, kw});
}
#endif

/// The method-table slot of `body`'s entry point.
template <Body body>
PyCFunction entrySlot() {
    // Through void(*)(): the table's slot type is the plain two-argument form.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entryPoint<body>));
}

/// A callable object of ours: its type calls `body` of the object. On 3 it is
/// called through vectorcall (the object keeps its entry, set by init()) and,
/// like a Python function, is called unbound with self first when looked up
/// as a method; on 2.7 through tp_call with the argument tuple.
struct CallableHead {
    PyObject_HEAD
#if PY_MAJOR_VERSION >= 3
    vectorcallfunc vectorcall;
#endif
    Body body;
};

#if PY_MAJOR_VERSION >= 3
inline PyObject* callCallable(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return reinterpret_cast<CallableHead*>(self)->body(nullptr, CallArgs{args, PyVectorcall_NARGS(nargsf), kwnames});
}
#else
inline PyObject* callCallable(PyObject* self, PyObject* args, PyObject* kw) {
    return reinterpret_cast<CallableHead*>(self)->body(nullptr, CallArgs{args, kw});
}
#endif

/// Sets the call slots of a type whose objects start with a CallableHead.
inline void setCallSlots(PyTypeObject& t) {
#if PY_MAJOR_VERSION >= 3
    t.tp_vectorcall_offset = offsetof(CallableHead, vectorcall);
    t.tp_call = PyVectorcall_Call;
    t.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
#else
    t.tp_call = callCallable;
#endif
}

/// Fills a new callable object's head.
inline void initCallable(CallableHead* head, Body body) {
#if PY_MAJOR_VERSION >= 3
    head->vectorcall = callCallable;
#endif
    head->body = body;
}

/// o.name, a new reference: on 3 through the type's slot, as generated code
/// reads it (the name is always an interned str).
inline PyObject* getAttr(PyObject* o, PyObject* name) {
#if PY_MAJOR_VERSION >= 3
    getattrofunc get = Py_TYPE(o)->tp_getattro;
    return get ? get(o, name) : PyObject_GetAttr(o, name);
#else
    return PyObject_GetAttr(o, name);
#endif
}

/// f(args...), a new reference: on 3 through vectorcall, room left before
/// the arguments so that a bound method prepends its self in place; on 2.7
/// through an argument tuple built for the call.
template <class... Args>
PyObject* callObject(PyObject* f, Args... args) {
#if PY_MAJOR_VERSION >= 3
    PyObject* stack[] = {nullptr, static_cast<PyObject*>(args)...};
    return PyObject_Vectorcall(f, stack + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
#else
    modkit::Ref tuple = modkit::Ref::steal(PyTuple_New(sizeof...(Args)));
    if (!tuple) return nullptr;
    [[maybe_unused]] Py_ssize_t i = 0;
    ((PyTuple_SET_ITEM(tuple.get(), i++, modkit::Ref::borrow(args).release())), ...);
    return PyObject_Call(f, tuple.get(), nullptr);
#endif
}

/// o.name(args...), a new reference: the attribute read now, then called.
/// On 3 in one step, a method found on the type called unbound with o first
/// (no bound method made); on 2.7 read, then called through a tuple.
template <class... Args>
PyObject* callMethodObject(PyObject* o, PyObject* name, Args... args) {
#if PY_MAJOR_VERSION >= 3
    PyObject* stack[] = {nullptr, o, static_cast<PyObject*>(args)...};
    return PyObject_VectorcallMethod(name, stack + 1, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
#else
    modkit::Ref m = modkit::Ref::steal(PyObject_GetAttr(o, name));
    return m ? callObject(m.get(), args...) : nullptr;
#endif
}

/// f(arg, **{names[0]: value}), a new reference; `names` a one-name tuple
/// made at import: on 3 the call's keyword names as they stand, on 2.7 the
/// key of the dict built for the call.
inline PyObject* callWithKeyword(PyObject* f, PyObject* arg, PyObject* names, PyObject* value) {
#if PY_MAJOR_VERSION >= 3
    PyObject* stack[] = {nullptr, arg, value};
    return PyObject_Vectorcall(f, stack + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, names);
#else
    modkit::Ref positional = modkit::Ref::steal(PyTuple_Pack(1, arg));
    modkit::Ref named = modkit::Ref::steal(PyDict_New());
    if (!positional || !named || PyDict_SetItem(named.get(), PyTuple_GET_ITEM(names, 0), value) < 0) return nullptr;
    return PyObject_Call(f, positional.get(), named.get());
#endif
}

}  // namespace plain

/// The module's initialiser, exported by hand (the build hides everything
/// else): `void init<name>()` on 2.7, `PyObject* PyInit_<name>()` on 3;
/// PLAIN_INIT_RETURN(m) ends it with the new module or null.
#if PY_MAJOR_VERSION >= 3
#define PLAIN_MODULE_INIT(name) extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name()
#define PLAIN_INIT_RETURN(module) return (module)
#else
#define PLAIN_MODULE_INIT(name) extern "C" __attribute__((visibility("default"))) void init##name()
#define PLAIN_INIT_RETURN(module) Py_XDECREF(module)
#endif
