// The initialiser's opening, closing and failure steps.
#include "modkit/module.h"

#include "modkit/declare.h"

#include "modkit/args.h"
#include "modkit/imports.h"
#include "modkit/interp/calls.h"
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

/// What the initialiser itself needs between its call and the module's steps.
struct Start {
    InitSteps steps = nullptr;
    int line = 0;  // of the initialiser's call to initialise()
};

Start& start() noexcept {
    static Start s;
    return s;
}

}  // namespace

/// Runs the steps once the module exists.
struct ModuleStart {
    static int fill(PyObject* module) noexcept {
        ModuleInit init(moduleInfo(), module);
        // The opening and closing steps fail at the initialiser's own line;
        // the module's steps record the line of theirs.
        if (!init.begin()) {
            failure::record(start().line);
        } else if (start().steps(init)) {
            if (init.finish()) return 0;
            failure::record(start().line);
        }
        init.fail(failure::line);
        return -1;
    }
};

interp::InitResult initialise(const ModuleInfo& info, InitSteps steps, int line) noexcept {
    // Another interpreter's module state is left as it is.
    if (!interp::mayLoadHere(info.dotted)) return interp::failedStart();
    prepareThreadState();
    detail::moduleState().info = &info;
    start().steps = steps;
    start().line = line;
    if (checkVersion(info.dotted) < 0) return interp::failedStart();
    return interp::startModule(info.shortName, info.dotted, info.initEntry, ModuleStart::fill);
}

ModuleInit::ModuleInit(const ModuleInfo& info, Borrowed module) noexcept : info_(info), module_(Ref::borrow(module)) {}

Status ModuleInit::begin() {
    Borrowed dict = PyModule_GetDict(module_.get());
    detail::moduleNamespace.keep(Ref::borrow(dict));
    Borrowed builtinModule = interp::builtinsModule();
    Ref builtin = Ref::borrow(builtinModule);
    if (!builtin || PyObject_SetAttrString(module_.get(), "__builtins__", builtin.get()) < 0) return {};
    detail::ModuleState& state = detail::moduleState();
    state.builtins.keep(std::move(builtin));
    state.name.keep(Ref::steal(interp::text(info_.dotted)));
    if (!state.name || !prepareDeclarations(info_.dotted) || !interp::readFlags() || !interp::readDictLayout() ||
        !interp::readCallLayout()) {
        return {};
    }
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
    const char* missing = nullptr;
    for (const Declaration* d = declarations(Stage::Functions); d; d = d->next()) {
        const auto* f = static_cast<const ModuleFunction*>(d);  // the stage holds these alone
        if (f->unstored()) missing = f->unstored();
    }
    if (!missing) return ok();
    PyErr_Format(PyExc_SystemError, "%.200s: function '%.200s' is declared but never stored", info_.dotted, missing);
    return Status();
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
