// benchplain: a timing baseline that does the work of api.vorlith's and
// plugin.deformRegion.quandel's Python-level functions on the generic C-API
// paths only. Built with the benchmarks; never part of the product.
#include "bench/plain/plain.h"

namespace plain {

PyObject* moduleName = nullptr;

namespace {

/// module.<as> = import of `name` (the submodule itself when `fromlist` is given).
bool bindImport(Borrowed module, const char* name, const char* as, bool submodule) {
    Ref fromlist = submodule ? Ref::steal(Py_BuildValue("(s)", "*")) : Ref::borrow(Py_None);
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
    ints.zero = PyInt_FromLong(0);
    ints.two = PyInt_FromLong(2);
    ints.sixteen = PyInt_FromLong(16);
    return ints.zero && ints.two && ints.sixteen;
}

bool initialise() {
    Borrowed module = Py_InitModule3("benchplain", nullptr, "Plain C-API baseline of the product modules.");
    if (!module || !Interned::internAll() || !makeConstants()) return false;
    moduleName = PyString_FromString("benchplain");
    moduleDict = PyModule_GetDict(module);
    Ref builtins = Ref::steal(PyImport_ImportModule("__builtin__"));
    if (!moduleName || !builtins) return false;
    builtinsDict = PyModule_GetDict(builtins.get());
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

}  // namespace plain

extern "C" __attribute__((visibility("default"))) void initbenchplain() { plain::initialise(); }
