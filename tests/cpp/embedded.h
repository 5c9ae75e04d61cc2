// The interpreter embedded in the C++ tests: started once for the whole
// binary, with the built tree first on sys.path.
#pragma once

#include <Python.h>

#include "modkit/interp/embed.h"

#include <cstdlib>
#include <string>

namespace embedded {

/// The built tree the modules are imported from.
inline const char* treeDir() {
    const char* env = std::getenv("TREE_DIR");
    return env && *env ? env : TREE_DIR;
}

/// Starts the interpreter (once) and makes api.* importable from the tree.
/// The calling thread then holds the interpreter lock.
inline void start() {
    if (Py_IsInitialized()) return;
    // The interpreter finds its library from the program it is told it runs as.
    const char* program = std::getenv("PYTHON") ? std::getenv("PYTHON") : "python";
    modkit::interp::startInterpreter(program);
    modkit::Ref dir = modkit::Ref::steal(modkit::interp::text(treeDir()));
    PyList_Insert(PySys_GetObject(const_cast<char*>("path")), 0, dir.get());
}

/// Takes the pending exception: its type name and text ("" when none is set).
inline std::string takeError(std::string* typeName = nullptr) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return "";
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text;
    if (modkit::Ref s = modkit::Ref::steal(value ? PyObject_Str(value) : nullptr)) {
        const char* utf8 = modkit::interp::utf8(s.get());
        text = utf8 ? utf8 : "";
    }
    if (typeName) *typeName = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    PyErr_Clear();
    return text;
}

}  // namespace embedded
