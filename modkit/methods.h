// Method-table entries for module-level built-in functions.
#pragma once

#include "modkit/keywords.h"
#include "modkit/stack.h"

namespace modkit {

/// Runs F with its keyword values held for the call (see KeywordHold), once
/// the C stack is known to have room for it.
template <PyCFunctionWithKeywords F>
PyObject* withKeywordsHeld(PyObject* self, PyObject* args, PyObject* kw) {
    if (!stackRoom()) return nullptr;
    KeywordHold hold;
    PyObject* keywords = hold.take(kw);
    if (kw && !keywords) return nullptr;
    return F(self, args, keywords);
}

/// The table slot of a function taking positional and keyword arguments.
template <PyCFunctionWithKeywords F>
PyCFunction keywordsEntry() {
    // Through void(*)(): the table's slot type is the plain two-argument form.
    PyCFunctionWithKeywords f = withKeywordsHeld<F>;
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

/// A function taking positional and keyword arguments (parsed by a Signature).
template <PyCFunctionWithKeywords F>
PyMethodDef keywordsFunction(const char* name, const char* doc) {
    return {name, keywordsEntry<F>(), METH_VARARGS | METH_KEYWORDS, doc};
}

/// Whether `f` is a built-in function made from keywordsFunction<F>: then
/// running F's body on positional arguments is exactly what calling f does.
template <PyCFunctionWithKeywords F>
bool isKeywordsFunction(Borrowed f) {
    return PyCFunction_Check(f) && PyCFunction_GET_FUNCTION(f) == keywordsEntry<F>() && !PyCFunction_GET_SELF(f);
}

/// Runs F once the C stack is known to have room for it.
template <PyCFunction F>
PyObject* checkedEntry(PyObject* self, PyObject* arg) {
    if (!stackRoom()) return nullptr;
    return F(self, arg);
}

/// A function taking exactly one positional argument (the interpreter checks it).
template <PyCFunction F>
PyMethodDef oneArgFunction(const char* name, const char* doc) {
    return {name, checkedEntry<F>, METH_O, doc};
}

/// A function taking no arguments (the interpreter checks it).
template <PyCFunction F>
PyMethodDef noArgsFunction(const char* name, const char* doc) {
    return {name, checkedEntry<F>, METH_NOARGS, doc};
}

}  // namespace modkit
