// Embedding the interpreter, for the programs that run our code without a
// Python process of their own (the C++ tests and benchmarks).
#pragma once

#include <cstring>
#include <string>

#include "modkit/interp/module.h"
#include "modkit/interp/text.h"

namespace modkit {
namespace interp {

/// Starts the interpreter as the program at `program` (from which it finds
/// its library); the calling thread then holds the interpreter lock.
inline void startInterpreter(const char* program) {
#if PY_MAJOR_VERSION >= 3
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    PyConfig_SetBytesString(&config, &config.program_name, program);
    Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
#else
    static std::string name = program;
    Py_SetProgramName(&name[0]);
    Py_InitializeEx(0);
    PyEval_InitThreads();
#endif
}

/// Runs `start` (which calls an initialiser of ours) and completes the
/// module as an import would, under the name `name`: on Python 2 the
/// initialiser made it already (it is in sys.modules); on Python 3 it is made
/// from the definition returned and filled. A new reference, or null with the
/// error set.
template <class Start>
PyObject* completeModule(Start&& start, const char* name) {
#if PY_MAJOR_VERSION >= 3
    InitResult started = start();
    if (!started) return nullptr;
    PyModuleDef* def = reinterpret_cast<PyModuleDef*>(started);
    // What the import system would hand the definition: an object naming the module.
    Ref types = Ref::steal(PyImport_ImportModule("types"));
    Ref makeNamespace = types ? Ref::steal(PyObject_GetAttrString(types.get(), "SimpleNamespace")) : Ref();
    Ref identity = makeNamespace ? Ref::steal(PyObject_CallObject(makeNamespace.get(), nullptr)) : Ref();
    if (!identity) return nullptr;
    Ref pyName = Ref::steal(text(name));
    if (!pyName || PyObject_SetAttrString(identity.get(), "name", pyName.get()) < 0) return nullptr;
    Ref module = Ref::steal(PyModule_FromDefAndSpec(def, identity.get()));
    if (!module || PyModule_ExecDef(module.get(), def) < 0) return nullptr;
    return module.release();
#else
    start();
    if (PyErr_Occurred()) return nullptr;
    // Outside an import the module is made under its short name.
    const char* dot = std::strrchr(name, '.');
    const Borrowed module = PyDict_GetItemString(PyImport_GetModuleDict(), dot ? dot + 1 : name);
    return Ref::borrow(module).release();
#endif
}

}  // namespace interp
}  // namespace modkit
