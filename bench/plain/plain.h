// The plain-path baseline's shared helpers: every operation through the
// generic C API (argument tuples, PyObject_Call, PyNumber_*, attribute and
// item lookups each time), as a straightforward build would make them.
#pragma once

#include <Python.h>

#include <cstddef>

#include "modkit/ref.h"

namespace plain {

using modkit::Borrowed;
using modkit::Ref;

/// An interned string made at import; all of them are made by internAll().
class Interned {
public:
    explicit Interned(const char* text) : text_(text), next_(first_) { first_ = this; }
    PyObject* get() const { return obj_; }
    const char* text() const { return text_; }
    static bool internAll();

private:
    const char* text_;
    PyObject* obj_ = nullptr;  // owned for the process
    Interned* next_;
    static inline Interned* first_ = nullptr;
};

/// Small integer constants made at import, owned for the process.
struct Ints {
    PyObject* zero = nullptr;
    PyObject* one = nullptr;
    PyObject* two = nullptr;
    PyObject* sixteen = nullptr;
};
extern Ints ints;

/// The module's own dict and the builtins' dict, kept for the process.
extern PyObject* moduleDict;
extern PyObject* builtinsDict;

/// The module global `name`, then the builtin; else NameError.
Ref global(const Interned& name);

inline Ref attr(Borrowed o, const Interned& name) { return Ref::steal(PyObject_GetAttr(o, name.get())); }

inline Ref item(Borrowed o, Borrowed index) { return Ref::steal(PyObject_GetItem(o, index)); }

/// f(args...), through an argument tuple built for the call.
template <class... Args>
Ref call(Borrowed f, Args... args) {
    return Ref::steal(PyObject_CallFunctionObjArgs(f, static_cast<PyObject*>(args)..., nullptr));
}

/// o.name(args...): the attribute read now, then called.
template <class... Args>
Ref callMethod(Borrowed o, const Interned& name, Args... args) {
    Ref m = attr(o, name);
    if (!m) return m;
    return call(m.get(), args...);
}

/// a, b = pair: exact tuples and lists by size, anything else by iteration.
bool unpack2(Borrowed pair, Ref& a, Ref& b);

}  // namespace plain

namespace plain {

/// Keyword names as PyArg_ParseTupleAndKeywords takes them.
template <std::size_t N>
struct Keywords {
    char* names[N + 1];
};
template <class... T>
Keywords<sizeof...(T)> keywords(T... names) {
    return {{const_cast<char*>(names)..., nullptr}};
}

// The function tables the initialiser binds, and the Transformer class.
extern PyMethodDef vorlithFunctions[];
extern PyMethodDef quandelFunctions[];
extern PyObject* moduleName;  // kept for the process
Ref makeTransformer();

}  // namespace plain

namespace plain {

/// The method-table slot of a function taking positional and keyword arguments.
inline PyCFunction keywordsEntry(PyCFunctionWithKeywords f) {
    // Through void(*)(): the table's slot type is the plain two-argument form.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

/// [item], a new list.
inline PyObject* listOf(Borrowed item) {
    PyObject* list = PyList_New(1);
    if (list) {
        Py_INCREF(item);
        PyList_SET_ITEM(list, 0, item);
    }
    return list;
}

}  // namespace plain
