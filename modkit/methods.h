// Method-table entries for module-level built-in functions.
#pragma once

#include <Python.h>

namespace modkit {

/// A function taking positional and keyword arguments (parsed by a Signature).
inline PyMethodDef keywordsFunction(const char* name, PyCFunctionWithKeywords f, const char* doc) {
    // Through void(*)(): the table's slot type is the plain two-argument form.
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)), METH_VARARGS | METH_KEYWORDS, doc};
}

/// A function taking exactly one positional argument (the interpreter checks it).
inline PyMethodDef oneArgFunction(const char* name, PyCFunction f, const char* doc) {
    return {name, f, METH_O, doc};
}

/// A function taking no arguments (the interpreter checks it).
inline PyMethodDef noArgsFunction(const char* name, PyCFunction f, const char* doc) {
    return {name, f, METH_NOARGS, doc};
}

}  // namespace modkit
