// Module state shared by the helpers, and the initialiser's opening and failure steps.
#include "modkit/module.h"

#include "modkit/args.h"
#include "modkit/imports.h"
#include "modkit/interp/dicts.h"
#include "modkit/interp/errors.h"
#include "modkit/interp/flags.h"
#include "modkit/interp/interpreters.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/text.h"
#include "modkit/methods.h"
#include "modkit/ops.h"
#include "modkit/signature.h"
#include "modkit/constants.h"
#include "modkit/traceback.h"
#include "modkit/version.h"

namespace modkit {

namespace {

struct State {
    const ModuleInfo* info = nullptr;
    InitSteps steps = nullptr;
    int line = 0;  // of the initialiser's call to initialise()
    Kept builtins;
    Kept name;
};

State& state() noexcept {
    static State s;
    return s;
}

const ModuleInfo kNoModule{"", "", "", ""};

ModuleFunction*& declaredFunctions() noexcept {
    static ModuleFunction* head = nullptr;
    return head;
}

}  // namespace

Kept detail::moduleNamespace;
Borrowed builtins() noexcept { return state().builtins.get(); }
Borrowed moduleNameObject() noexcept { return state().name.get(); }
const ModuleInfo& moduleInfo() noexcept { return state().info ? *state().info : kNoModule; }

/// Runs the steps once the module exists.
struct ModuleStart {
    static int fill(PyObject* module) noexcept {
        ModuleInit init(*state().info, module);
        // The opening and closing steps fail at the initialiser's own line;
        // the module's steps record the line of theirs.
        if (!init.begin()) {
            failure::record(state().line);
        } else if (state().steps(init)) {
            if (init.finish()) return 0;
            failure::record(state().line);
        }
        init.fail(failure::line);
        return -1;
    }
};

interp::InitResult initialise(const ModuleInfo& info, InitSteps steps, int line) noexcept {
    // Another interpreter's module state is left as it is.
    if (!interp::mayLoadHere(info.dotted)) return interp::failedStart();
    prepareThreadState();
    state().info = &info;
    state().steps = steps;
    state().line = line;
    if (checkVersion(info.dotted) < 0) return interp::failedStart();
    return interp::startModule(info.shortName, info.dotted, info.initEntry, ModuleStart::fill);
}

ModuleInit::ModuleInit(const ModuleInfo& info, Borrowed module) noexcept : info_(info), module_(Ref::borrow(module)) {}

ModuleFunction::ModuleFunction(const char* name, const char* doc, PyCFunction entryPoint, int flags, int line) noexcept
    : def_{name, entryPoint, flags, doc}, entry_(name), line_(line), next_(declaredFunctions()) {
    declaredFunctions() = this;
}

Status ModuleInit::begin() {
    // What an earlier, failed attempt stored went with its namespace.
    for (ModuleFunction* f = declaredFunctions(); f; f = f->next_) f->stored_ = false;
    detail::moduleNamespace.keep(Ref::borrow(PyModule_GetDict(module_.get())));
    Ref builtin = Ref::borrow(interp::builtinsModule());
    if (!builtin || PyObject_SetAttrString(module_.get(), "__builtins__", builtin.get()) < 0) return {};
    state().builtins.keep(std::move(builtin));
    state().name.keep(Ref::steal(interp::text(info_.dotted)));
    if (!state().name || !makeConstants() || !interp::readFlags() || !interp::readDictLayout()) return {};
    resolveDefaults();
    return ok();
}

Status ModuleInit::store(Borrowed name, Ref value) {
    if (!value) return {};
    return succeeded(PyDict_SetItem(moduleDict(), name, value.get()));
}

Status ModuleInit::store(const char* name, Ref value) {
    if (!value) return {};
    return succeeded(PyDict_SetItemString(moduleDict(), name, value.get()));
}

Status ModuleInit::importNames(const char* module, std::initializer_list<const char*> names) {
    Ref fromlist = nameList(names);
    if (!fromlist) return {};
    Ref source = importModule(module, fromlist);
    if (!source) return {};
    for (const char* name : names) {
        if (!store(name, importFrom(source, name))) return {};
    }
    return ok();
}

Status ModuleInit::storeFunctions(std::initializer_list<ModuleFunction*> functions) {
    for (ModuleFunction* f : functions) {
        if (!storeFunction(*f)) return {};
    }
    return ok();
}

Status ModuleFunction::sign() {
    if (!interp::kSignaturesInDocs || signedDoc_) return ok();
    Ref doc = signedDoc(def_.ml_name, params_, onlyParam_, def_.ml_doc);
    const char* text = doc ? interp::utf8(doc.get()) : nullptr;
    if (!text) return {};
    def_.ml_doc = text;
    signedDoc_.keep(std::move(doc));
    return ok();
}

Status ModuleInit::storeFunction(ModuleFunction& f) {
    // Built-in functions whose __module__ is this module's dotted name.
    if (!f.sign()) return {};
    PyMethodDef& def = f.methodDef();
    if (!store(def.ml_name, Ref::steal(PyCFunction_NewEx(&def, nullptr, moduleNameObject())))) return {};
    f.stored_ = true;
    return ok();
}

Status ModuleInit::finish() {
    // A declared function left out of every storeFunctions list would be
    // silently missing from the namespace: name it. The list runs newest
    // first, so the last one found is the first declared.
    const ModuleFunction* missing = nullptr;
    for (const ModuleFunction* f = declaredFunctions(); f; f = f->next_) {
        if (!f->stored_) missing = f;
    }
    if (!missing) return ok();
    PyErr_Format(PyExc_SystemError, "%.200s: function '%.200s' is declared but never stored", info_.dotted,
                 missing->def_.ml_name);
    return {};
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
