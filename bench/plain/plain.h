// The plain-path baseline's shared helpers: every operation through the
// generic C API (PyNumber_*, attribute and item lookups each time), calls and
// entry points as generated code makes them (on 3 fast call and vectorcall,
// on 2.7 argument tuples and PyObject_Call).
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <utility>

#include "bench/plain/compat.h"
#include "modkit/interp/objects.h"
#include "modkit/ref.h"

namespace plain {

using modkit::Borrowed;
using modkit::Ref;
// list.append as generated code writes it: in place while the list has room.
using modkit::interp::appendToList;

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
    PyObject* two = nullptr;
    PyObject* sixteen = nullptr;
};
extern Ints ints;

/// ("win",): the keyword of GETSandingRegion's forward, made at import.
extern PyObject* winKeyword;

/// The module's own dict and the builtins' dict, kept for the process.
extern PyObject* moduleDict;
extern PyObject* builtinsDict;

/// The module global `name`, then the builtin; else NameError.
Ref global(const Interned& name);

inline Ref attr(Borrowed o, const Interned& name) { return Ref::steal(getAttr(o, name.get())); }

inline Ref item(Borrowed o, Borrowed index) { return Ref::steal(PyObject_GetItem(o, index)); }

/// o[i] for a constant index, as generated code takes it: through the type's
/// sequence slot when it has one (where Python's o[i] lands as well), else o[int].
Ref itemAt(Borrowed o, Py_ssize_t i);

/// o[i] = value, the same way.
int setItemAt(Borrowed o, Py_ssize_t i, Borrowed value);

/// f(args...).
template <class... Args>
Ref call(Borrowed f, Args... args) {
    return Ref::steal(callObject(f, static_cast<PyObject*>(args)...));
}

/// o.name(args...): the attribute read now, then called.
template <class... Args>
Ref callMethod(Borrowed o, const Interned& name, Args... args) {
    return Ref::steal(callMethodObject(o, name.get(), static_cast<PyObject*>(args)...));
}

/// a, b = pair: exact tuples and lists by size, anything else by iteration.
bool unpack2(Borrowed pair, Ref& a, Ref& b);

/// A function's traceback entry as generated code adds it: its name and
/// line, and the code object made for them the first time it is needed.
struct Entry {
    const char* name;
    int line;
    PyObject* code = nullptr;  // kept for the process
};

/// Adds `entry` to the traceback of the pending exception.
void addTraceback(Entry& entry);

/// A function's result, its traceback entry added when it failed.
/// (A pointer, a bool or a Ref: each is false when it failed.)
template <class Result>
Result traced(Result result, Entry& entry) {
    if (!result) addTraceback(entry);
    return result;
}

/// `body` with `entry` added to the traceback when it fails: what a
/// function's generated wrapper does at its error exit.
template <Entry& entry, Body body>
PyObject* tracedBody(PyObject* self, const CallArgs& args) {
    return traced(body(self, args), entry);
}
template <Entry& entry, PyObject* (*body)(PyObject*, PyObject*)>
PyObject* withEntry(PyObject* self, PyObject* arg) {
    return traced(body(self, arg), entry);
}

/// The table entry of a function, closure body or method taking arguments,
/// `entry` added to the traceback when it fails.
template <Entry& entry, Body body>
PyMethodDef function(const char* name) {
    return {name, entrySlot<tracedBody<entry, body>>(), kArgumentsFlags, nullptr};
}

/// A float parameter narrowed to single precision, as the declared conversion does.
inline bool toFloat32(Borrowed o, float& out) {
    const double value = PyFloat_AsDouble(o);
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = static_cast<float>(value);
    return true;
}

}  // namespace plain

namespace plain {

/// A function's parameters, every one an object: `format` as
/// PyArg_ParseTupleAndKeywords would take it ("OO|O:name"), the names in order.
template <std::size_t N>
struct Parameters {
    const char* format;
    const char* function;  // the name after ':', for the messages
    Py_ssize_t required;   // the objects before '|'
    char* names[N + 1];
    mutable PyObject* keys[N];  // the names as interned text, made at the first keyword call
};
template <class... T>
Parameters<sizeof...(T)> parameters(const char* format, T... names) {
    Py_ssize_t required = 0;
    while (format[required] == 'O') ++required;
    const char* function = format;
    while (*function && *function != ':') ++function;
    return {format, *function ? function + 1 : format, required, {const_cast<char*>(names)..., nullptr}, {}};
}

/// The matched arguments (borrowed from the call), defaults set by the caller.
template <std::size_t N>
using Arguments = std::array<PyObject*, N>;

/// Keywords, or a count that does not fit: matched by name as generated code
/// does it (each parameter looked up among the keywords, then the leftovers
/// walked), raising the same TypeErrors as our modules so that failing calls
/// compare alike.
bool matchGeneral(const char* function, Py_ssize_t required, Py_ssize_t total, char* const* names,
                  PyObject** keys, const CallArgs& args, PyObject** out);

/// Binds a call's arguments to `p`: positional arguments alone are taken as
/// they stand; keywords, or a count that does not fit, go through the general
/// matcher (which also raises its errors).
template <std::size_t N>
bool match(const Parameters<N>& p, const CallArgs& args, Arguments<N>& out) {
    const Py_ssize_t n = args.positionalCount();
    if (!args.hasKeywords() && n >= p.required && n <= Py_ssize_t(N)) {
        for (Py_ssize_t i = 0; i < n; ++i) out[i] = args.positional(i);
        return true;
    }
    return matchGeneral(p.function, p.required, Py_ssize_t(N), p.names, p.keys, args, out.data());
}

// The function tables the initialiser binds, and the Transformer class.
extern PyMethodDef vorlithFunctions[];
extern PyMethodDef quandelFunctions[];
extern PyObject* moduleName;  // kept for the process
Ref makeTransformer();

/// A C function that binds as a Python function does: looked up on an
/// instance it gives a bound method, on its class an unbound one (2.7) or
/// itself (3); called, it runs `body` with the call's arguments (self first
/// when bound).
Ref methodFunction(const char* name, Body body);

}  // namespace plain

namespace plain {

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
