// The one place the host stand-ins tell Python 2.7 from Python 3 (3.9 to 3.13):
// everything that differs between them is behind the functions and aliases
// here, so that the modules' sources read the same for both.
#pragma once

#include <Python.h>

#include <cstddef>

namespace host {

/// The type of PyTypeObject::tp_flags (long on 2, unsigned long on 3).
using TypeFlags = decltype(PyTypeObject::tp_flags);

#if PY_MAJOR_VERSION >= 3

/// What a number type adds to its flags so that its binary slots see operands of
/// any type (Python 3 always passes them; 2 only with Py_TPFLAGS_CHECKTYPES).
inline constexpr TypeFlags mixedOperandsFlag = 0;

/// The painter effects of the engine this interpreter stands for: 1.11 (3.x) has BE_add.
inline constexpr int brushEffectCount = 5;

/// Whether `o` is an int (bool included).
inline bool isInteger(PyObject* o) noexcept { return PyLong_Check(o); }

/// Python's int for a C integer, as a new reference.
inline PyObject* intFromLong(long v) noexcept { return PyLong_FromLong(v); }
inline PyObject* intFromSsize(Py_ssize_t v) noexcept { return PyLong_FromSsize_t(v); }
inline PyObject* intFromSize(std::size_t v) noexcept { return PyLong_FromSize_t(v); }

/// A str made from a printf-like format (the interpreter's own % codes), as a new reference.
inline constexpr PyObject* (*strFromFormat)(const char*, ...) = PyUnicode_FromFormat;

inline void setRefcount(PyObject* o, Py_ssize_t n) noexcept { Py_SET_REFCNT(o, n); }

/// The definition a module is created from; a static object of the module's source.
class ModuleDef {
public:
    constexpr ModuleDef(const char* name, const char* doc, PyMethodDef* methods) noexcept
        : def_{PyModuleDef_HEAD_INIT, name, doc, -1, methods, nullptr, nullptr, nullptr, nullptr} {}
    ModuleDef(const ModuleDef&) = delete;
    ModuleDef& operator=(const ModuleDef&) = delete;

    /// The new module, or null with an error set.
    PyObject* create() noexcept { return PyModule_Create(&def_); }

private:
    PyModuleDef def_;
};

/// What a module's initialiser returns: the module (or null with an error set).
using InitResult = PyObject*;

/// Creates the module and has `fill` add its contents; for the initialiser to return.
inline InitResult initModule(ModuleDef& def, bool (*fill)(PyObject* module)) noexcept {
    PyObject* m = def.create();
    if (m && !fill(m)) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}

// The initialiser's name is a symbol, which no function can make: declares
// `PyObject* PyInit_<shortname>()`, the only symbol a module exports.
#define HOST_MODULE_INIT(shortname) extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##shortname()

#else  // Python 2.7

inline constexpr TypeFlags mixedOperandsFlag = Py_TPFLAGS_CHECKTYPES;

/// Engine 1.10 (2.7) stops at BE_lighten.
inline constexpr int brushEffectCount = 4;

inline bool isInteger(PyObject* o) noexcept { return PyInt_Check(o) || PyLong_Check(o); }

// int for values that fit, as the interpreter's own results are.
inline PyObject* intFromLong(long v) noexcept { return PyInt_FromLong(v); }
inline PyObject* intFromSsize(Py_ssize_t v) noexcept { return PyInt_FromSsize_t(v); }
inline PyObject* intFromSize(std::size_t v) noexcept { return PyInt_FromSize_t(v); }

inline constexpr PyObject* (*strFromFormat)(const char*, ...) = PyString_FromFormat;

inline void setRefcount(PyObject* o, Py_ssize_t n) noexcept { Py_REFCNT(o) = n; }

class ModuleDef {
public:
    constexpr ModuleDef(const char* name, const char* doc, PyMethodDef* methods) noexcept
        : name_(name), doc_(doc), methods_(methods) {}
    ModuleDef(const ModuleDef&) = delete;
    ModuleDef& operator=(const ModuleDef&) = delete;

    /// The module (a borrowed reference: the interpreter's table of modules owns it), or null.
    PyObject* create() noexcept { return Py_InitModule3(name_, methods_, doc_); }

private:
    const char* name_;
    const char* doc_;
    PyMethodDef* methods_;
};

/// Python 2's initialiser returns nothing: a failure is the error left set.
using InitResult = void;

inline InitResult initModule(ModuleDef& def, bool (*fill)(PyObject* module)) noexcept {
    PyObject* m = def.create();
    if (m) (void)fill(m);
}

#define HOST_MODULE_INIT(shortname) extern "C" __attribute__((visibility("default"))) void init##shortname()

#endif

/// Gives a zeroed static type object the reference count PyVarObject_HEAD_INIT
/// would have given it: 1, or immortal from 3.12 on. A static type must never
/// reach zero.
inline void setStaticRefcount(PyTypeObject& t) noexcept {
    struct Head {
        PyVarObject head;
    } model = {PyVarObject_HEAD_INIT(nullptr, 0)};
    setRefcount(reinterpret_cast<PyObject*>(&t), Py_REFCNT(reinterpret_cast<PyObject*>(&model.head)));
}

}  // namespace host
