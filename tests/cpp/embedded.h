// The interpreter embedded in the C++ tests: started once for the whole
// binary, with the built tree first on sys.path.
#pragma once

#include <Python.h>

#include <cstdlib>
#include <string>

namespace embedded {

/// Starts the interpreter (once) and makes api.* importable from the tree.
/// The calling thread then holds the interpreter lock.
inline void start() {
    if (Py_IsInitialized()) return;
    // The interpreter finds its library from the program it is told it runs as.
    static std::string program = std::getenv("PYTHON2") ? std::getenv("PYTHON2") : "python2.7";
    Py_SetProgramName(&program[0]);
    Py_InitializeEx(0);
    PyEval_InitThreads();
    const char* env = std::getenv("TREE_DIR");
    PyObject* dir = PyString_FromString(env && *env ? env : TREE_DIR);
    PyList_Insert(PySys_GetObject(const_cast<char*>("path")), 0, dir);
    Py_XDECREF(dir);
}

/// Takes the pending exception: its type name and text ("" when none is set).
inline std::string takeError(std::string* typeName = nullptr) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return "";
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text;
    if (PyObject* s = value ? PyObject_Str(value) : nullptr) {
        text = PyString_AsString(s);
        Py_DECREF(s);
    }
    if (typeName) *typeName = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    PyErr_Clear();
    return text;
}

}  // namespace embedded
