// Module state shared by the helpers, and the initialiser's opening and failure steps.
#include "modkit/module.h"

#include "modkit/imports.h"
#include "modkit/methods.h"
#include "modkit/names.h"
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

bool ModuleInit::begin() {
    if (checkVersion(info_.dotted) < 0) return false;
    // Py_InitModule4 returns a borrowed reference; keep one of our own.
    static PyMethodDef noMethods[] = {{nullptr, nullptr, 0, nullptr}};
    module_ = Ref::borrow(Py_InitModule4(info_.shortName, noMethods, nullptr, nullptr, PYTHON_API_VERSION));
    if (!module_) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, info_.initEntry);
        return false;
    }
    state().dict.keep(Ref::borrow(PyModule_GetDict(module_.get())));
    Ref builtin = Ref::borrow(PyImport_AddModule("__builtin__"));
    if (!builtin) return false;
    if (PyObject_SetAttrString(module_.get(), "__builtins__", builtin.get()) < 0) return false;
    state().builtins.keep(std::move(builtin));
    Ref name = Ref::steal(PyString_FromString(info_.dotted));
    if (!name) return false;
    state().name.keep(std::move(name));
    if (!makeConstants()) return false;
    return true;
}

bool ModuleInit::store(Borrowed name, Ref value) {
    return value && PyDict_SetItem(moduleDict(), name, value.get()) == 0;
}

bool ModuleInit::store(const char* name, Ref value) {
    return value && PyDict_SetItemString(moduleDict(), name, value.get()) == 0;
}

bool ModuleInit::importNames(const char* module, std::initializer_list<const char*> names) {
    Ref fromlist = nameList(names);
    if (!fromlist) return false;
    Ref source = importModule(module, fromlist.get());
    if (!source) return false;
    for (const char* name : names) {
        if (!store(name, importFrom(source.get(), name))) return false;
    }
    return true;
}

bool ModuleInit::storeFunction(PyMethodDef& def) {
    // Built-in functions whose __module__ is this module's dotted name.
    return store(def.ml_name, Ref::steal(PyCFunction_NewEx(&def, nullptr, moduleNameObject())));
}

bool ModuleInit::storeFunctions(std::initializer_list<ModuleFunction*> functions) {
    for (ModuleFunction* f : functions) {
        if (!storeFunction(f->methodDef())) return false;
    }
    return true;
}

void ModuleInit::fail(int line) {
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
