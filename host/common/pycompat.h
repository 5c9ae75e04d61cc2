// The one place the host stand-ins tell Python 2.7 from Python 3 (3.9 to 3.13):
// everything that differs between them is behind the functions and aliases
// here, so that the modules' sources read the same for both.
#pragma once

#include <Python.h>

#include <climits>
#include <cstddef>

namespace host {

/// The type of PyTypeObject::tp_flags (long on 2, unsigned long on 3).
using TypeFlags = decltype(PyTypeObject::tp_flags);
/// What a tp_hash slot returns (long on 2, Py_hash_t on 3).
using HashValue = decltype(PyTypeObject::tp_hash(nullptr));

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

/// The characters of a str (owned by it), or null with an error set.
inline const char* textOf(PyObject* s) noexcept { return PyUnicode_AsUTF8(s); }

/// Whether PyFloat_AsDouble takes `o`: floats, ints and whatever has __float__ or __index__.
inline bool floatConvertible(PyObject* o) noexcept {
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    return PyFloat_Check(o) || (nb && (nb->nb_float || nb->nb_index));
}

/// A number type's true and classic division slots (Python 3 has only the first).
inline void setDivide(PyNumberMethods& nb, binaryfunc divide, binaryfunc inplace) noexcept {
    nb.nb_true_divide = divide;
    nb.nb_inplace_true_divide = inplace;
}

/// A path given as str, bytes or os.PathLike, as bytes in the file system's encoding (new
/// reference), or null with the interpreter's TypeError for anything else.
inline PyObject* fsPath(PyObject* o) noexcept {
    PyObject* bytes = nullptr;
    return PyUnicode_FSConverter(o, &bytes) ? bytes : nullptr;
}

/// What the engine built for this interpreter (1.11 for Python 3) does differently.
namespace engine {
/// Whether `2 * v` scales a vector as `v * 2` does.
inline constexpr bool reflectedScalarProduct = true;
/// The name a vector's failed item assignment gives its overload.
inline constexpr const char* setitemOverload = "__setitem__";
/// The line the engine's channel-count assertion names.
inline constexpr int channelAssertLine = 82;
/// Whether a wrong argument is named in the message (else the overloads are listed).
inline constexpr bool namedArgumentErrors = true;

/// A name argument as str (new reference): str as it is, bytes decoded; the engine's TypeError
/// for anything else.
inline PyObject* textArgument(PyObject* o, const char*) noexcept {
    if (PyUnicode_Check(o)) {
        Py_INCREF(o);
        return o;
    }
    if (PyBytes_Check(o)) return PyUnicode_DecodeFSDefault(PyBytes_AS_STRING(o));
    PyErr_Format(PyExc_TypeError, "a bytes-like object is required, not '%.100s'", Py_TYPE(o)->tp_name);
    return nullptr;
}
}  // namespace engine

/// A C int from anything with __index__ (floats not), as the engine built for Python 3 takes
/// its integer arguments; OverflowError past the int's range. For methods that raise on a bad
/// argument; constructors, which list their overloads instead, read ints without an error.
inline bool intArg(PyObject* o, int& out) noexcept {
    PyObject* index = PyNumber_Index(o);
    if (!index) return false;
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow > 0 || v > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return false;
    }
    if (overflow < 0 || v < INT_MIN) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is less than minimum");
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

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

inline const char* textOf(PyObject* s) noexcept { return PyString_AsString(s); }

// Python 2's PyFloat_AsDouble takes only what has __float__ (ints and longs do).
inline bool floatConvertible(PyObject* o) noexcept {
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    return PyFloat_Check(o) || (nb && nb->nb_float);
}

// `/` without `from __future__ import division` is the classic slot.
inline void setDivide(PyNumberMethods& nb, binaryfunc divide, binaryfunc inplace) noexcept {
    nb.nb_true_divide = nb.nb_divide = divide;
    nb.nb_inplace_true_divide = nb.nb_inplace_divide = inplace;
}

// str (or unicode, encoded) as the path's bytes.
inline PyObject* fsPath(PyObject* o) noexcept {
    if (PyString_Check(o)) {
        Py_INCREF(o);
        return o;
    }
    if (PyUnicode_Check(o)) return PyUnicode_AsEncodedString(o, Py_FileSystemDefaultEncoding, "strict");
    PyErr_Format(PyExc_TypeError, "expected str or unicode object, not %.200s", Py_TYPE(o)->tp_name);
    return nullptr;
}

// Panda3D 1.10, the engine built for Python 2.
namespace engine {
inline constexpr bool reflectedScalarProduct = false;
inline constexpr const char* setitemOverload = "__getitem__";
inline constexpr int channelAssertLine = 77;
inline constexpr bool namedArgumentErrors = false;

inline PyObject* textArgument(PyObject* o, const char* function) noexcept {
    if (PyString_Check(o)) {
        Py_INCREF(o);
        return o;
    }
    if (PyUnicode_Check(o)) return PyUnicode_AsEncodedString(o, Py_FileSystemDefaultEncoding, "strict");
    PyErr_Format(PyExc_TypeError, "%s() argument 1 must be string or read-only buffer, not %.50s", function,
                 o == Py_None ? "None" : Py_TYPE(o)->tp_name);
    return nullptr;
}
}  // namespace engine

// The engine built for Python 2 takes integers as PyArg's "i" does, with its messages.
inline bool intArg(PyObject* o, int& out) noexcept { return PyArg_Parse(o, "i", &out) != 0; }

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
