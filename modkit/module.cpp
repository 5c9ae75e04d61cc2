// Module state shared by the helpers, and the initialiser's opening and failure steps.
#include "modkit/module.h"

#include "modkit/imports.h"
#include "modkit/methods.h"
#include "modkit/ops.h"
#include "modkit/constants.h"
#include "modkit/traceback.h"
#include "modkit/version.h"

namespace modkit {

namespace {

struct State {
    const ModuleInfo* info = nullptr;
    Kept dict;  // outlives a module that failed to initialise
    Kept builtins;
    Kept name;
};

State& state() noexcept {
    static State s;
    return s;
}

const ModuleInfo kNoModule{"", "", "", ""};

}  // namespace

Borrowed moduleDict() noexcept { return state().dict.get(); }
Borrowed builtins() noexcept { return state().builtins.get(); }
Borrowed moduleNameObject() noexcept { return state().name.get(); }
const ModuleInfo& moduleInfo() noexcept { return state().info ? *state().info : kNoModule; }

ModuleInit::ModuleInit(const ModuleInfo& info) noexcept : info_(info) { state().info = &info; }

void ModuleInit::begin(int line) {
    py::checkedStatus(checkVersion(info_.dotted), line);
    // Py_InitModule4 returns a borrowed reference; keep one of our own.
    static PyMethodDef noMethods[] = {{nullptr, nullptr, 0, nullptr}};
    module_ = Ref::borrow(Py_InitModule4(info_.shortName, noMethods, nullptr, nullptr, PYTHON_API_VERSION));
    if (!module_) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, info_.initEntry);
        propagate(line);
    }
    state().dict.keep(Ref::borrow(PyModule_GetDict(module_.get())));
    Ref builtin = py::checked(Ref::borrow(PyImport_AddModule("__builtin__")), line);
    py::checkedStatus(PyObject_SetAttrString(module_.get(), "__builtins__", builtin.get()), line);
    state().builtins.keep(std::move(builtin));
    state().name.keep(py::checked(PyString_FromString(info_.dotted), line));
    py::check(makeConstants(), line);
}

void ModuleInit::store(Borrowed name, Ref value, int line) {
    if (!value) propagate(line);
    py::checkedStatus(PyDict_SetItem(moduleDict(), name, value.get()), line);
}

void ModuleInit::store(const char* name, Ref value, int line) {
    if (!value) propagate(line);
    py::checkedStatus(PyDict_SetItemString(moduleDict(), name, value.get()), line);
}

void ModuleInit::importNames(const char* module, std::initializer_list<const char*> names, int line) {
    Ref fromlist = py::checked(nameList(names), line);
    Ref source = py::checked(importModule(module, fromlist.get()), line);
    for (const char* name : names) store(name, importFrom(source.get(), name), line);
}

void ModuleInit::storeFunctions(std::initializer_list<ModuleFunction*> functions, int line) {
    for (ModuleFunction* f : functions) storeFunction(f->methodDef(), line);
}

void ModuleInit::storeFunction(PyMethodDef& def, int line) {
    // Built-in functions whose __module__ is this module's dotted name.
    store(def.ml_name, Ref::steal(PyCFunction_NewEx(&def, nullptr, moduleNameObject())), line);
}

void ModuleInit::fail(int line) noexcept {
    if (!module_) return;
    if (moduleDict()) addTraceback(info_.initEntry, line);
    // Drop the half-made module from sys.modules, but only our own entry.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    Borrowed modules = PyImport_GetModuleDict();
    const char* fullName = PyModule_GetName(module_.get());
    if (fullName && PyDict_GetItemString(modules, fullName) == module_.get()) {
        PyDict_DelItemString(modules, fullName);
    }
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
    module_ = Ref();
}

}  // namespace modkit
