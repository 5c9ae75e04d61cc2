// Module state shared by the helpers, and the initialiser's opening and failure steps.
#include "modkit/module.h"

#include "modkit/imports.h"
#include "modkit/interp/dicts.h"
#include "modkit/interp/errors.h"
#include "modkit/interp/flags.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/text.h"
#include "modkit/methods.h"
#include "modkit/ops.h"
#include "modkit/constants.h"
#include "modkit/traceback.h"
#include "modkit/version.h"

namespace modkit {

namespace {

struct State {
    const ModuleInfo* info = nullptr;
    InitSteps steps = nullptr;
    int line = 0;  // of the initialiser's call to initialise()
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

/// Runs the steps once the module exists.
struct ModuleStart {
    static int fill(PyObject* module) noexcept {
        ModuleInit init(*state().info, module);
        const int line = state().line;
        try {
            init.begin(line);
            state().steps(init);
            return 0;
        } catch (const PyErrorSet& e) {
            detail::clearUnwound(e);
            init.fail(e.line);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            init.fail(line);
        }
        return -1;
    }
};

interp::InitResult initialise(const ModuleInfo& info, InitSteps steps, int line) noexcept {
    prepareThreadState();
    state().info = &info;
    state().steps = steps;
    state().line = line;
    if (checkVersion(info.dotted) < 0) return interp::failedStart();
    return interp::startModule(info.shortName, info.dotted, info.initEntry, ModuleStart::fill);
}

ModuleInit::ModuleInit(const ModuleInfo& info, Borrowed module) noexcept : info_(info), module_(Ref::borrow(module)) {}

void ModuleInit::begin(int line) {
    state().dict.keep(Ref::borrow(PyModule_GetDict(module_.get())));
    Ref builtin = py::checked(Ref::borrow(interp::builtinsModule()), line);
    py::checkedStatus(PyObject_SetAttrString(module_.get(), "__builtins__", builtin.get()), line);
    state().builtins.keep(std::move(builtin));
    state().name.keep(py::checked(interp::text(info_.dotted), line));
    py::check(makeConstants(), line);
    py::check(interp::readFlags(), line);
    py::check(interp::readDictLayout(), line);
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
    // Found by value and removed by its own key: nothing is allocated, as
    // memory may be what ran out.
    {
        interp::SavedError pending;
        Borrowed modules = PyImport_GetModuleDict();
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(modules, &pos, &key, &value)) {
            if (value != module_.get()) continue;
            Ref held = Ref::borrow(key);
            PyDict_DelItem(modules, held.get());
            break;
        }
    }
    module_ = Ref();
}

}  // namespace modkit
