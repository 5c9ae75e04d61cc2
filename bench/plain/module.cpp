// benchplain: a timing baseline that does the work of api.vorlith's and
// plugin.deformRegion.quandel's Python-level functions on the generic C-API
// paths only. Built with the benchmarks; never part of the product.
#include "bench/plain/plain.h"

namespace plain {

PyObject* moduleName = nullptr;

namespace {

/// module.<as> = import of `name` (the submodule itself when `fromlist` is given).
bool bindImport(Borrowed module, const char* name, const char* as, bool submodule) {
    Ref fromlist = submodule ? Ref::steal(Py_BuildValue("(s)", "*")) : modkit::immortal(Py_None);
    if (!fromlist) return false;
    Ref imported = Ref::steal(PyImport_ImportModuleLevel(const_cast<char*>(name), nullptr, nullptr,
                                                         fromlist.get(), 0));
    return imported && PyModule_AddObject(module, as, imported.release()) == 0;
}

/// module.<attribute> = <from>.<attribute>.
bool bindFrom(Borrowed module, const char* from, const char* attribute) {
    Ref source = Ref::steal(PyImport_ImportModule(from));
    if (!source) return false;
    Ref value = Ref::steal(PyObject_GetAttrString(source.get(), attribute));
    return value && PyModule_AddObject(module, attribute, value.release()) == 0;
}

bool addFunctions(Borrowed module, PyMethodDef* defs) {
    for (PyMethodDef* def = defs; def->ml_name; ++def) {
        Ref f = Ref::steal(PyCFunction_NewEx(def, nullptr, moduleName));
        if (!f || PyModule_AddObject(module, def->ml_name, f.release()) < 0) return false;
    }
    return true;
}

bool makeConstants() {
    ints.zero = intFromLong(0);
    ints.two = intFromLong(2);
    ints.sixteen = intFromLong(16);
    Ref win = Ref::steal(internFromString("win"));
    winKeyword = win ? PyTuple_Pack(1, win.get()) : nullptr;
    return ints.zero && ints.two && ints.sixteen && winKeyword;
}

/// Fills the new module; false on an error (set).
bool fill(Borrowed module) {
    if (!Interned::internAll() || !makeConstants() || !readInterpreterFlags()) return false;
    moduleName = textFromString("benchplain");
    moduleDict = PyModule_GetDict(module);
    Ref builtins = Ref::steal(PyImport_ImportModule(builtinsModuleName()));
    if (!moduleName || !builtins) return false;
    builtinsDict = PyModule_GetDict(builtins.get());
    // As generated code sets it: a traceback entry's frame finds its builtins here.
    if (PyDict_SetItemString(moduleDict, "__builtins__", builtins.get()) < 0) return false;
    Py_INCREF(moduleDict);
    Py_INCREF(builtinsDict);
    if (!bindFrom(module, "panda3d.core", "PNMPainter") || !bindFrom(module, "panda3d.core", "Vec2")) return false;
    if (!addFunctions(module, vorlithFunctions) || !addFunctions(module, quandelFunctions)) return false;
    Ref transformer = makeTransformer();
    if (!transformer || PyModule_AddObject(module, "Transformer", transformer.release()) < 0) return false;
    return bindImport(module, "api.utils", "api", false) &&
           bindImport(module, "plugin.deformRegion.deform", "deform", true) &&
           bindImport(module, "api.region_state_pb2", "proto", true);
}

}  // namespace

/// The module, filled; null on an error (set).
Ref initialise() {
    Ref module = Ref::steal(createModule("benchplain", "Plain C-API baseline of the product modules."));
    if (!module || !fill(module.get())) return Ref();
    return module;
}

}  // namespace plain

PLAIN_MODULE_INIT(benchplain) {
    PyObject* module = plain::initialise().release();
    PLAIN_INIT_RETURN(module);
}
