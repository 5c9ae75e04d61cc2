// Making the module object, as each interpreter wants it made.
#include "modkit/interp/module.h"

#include <cstdio>
#include <cstring>

#include "modkit/interp/errors.h"
#include "modkit/interp/interpreters.h"

namespace modkit {
namespace interp {

#if PY_MAJOR_VERSION >= 3

namespace {

FillModule fillSteps = nullptr;
const char* moduleName = nullptr;

/// The exec slot: the module is made in the interpreter that imports it, so
/// here it is known which one that is.
int execSlot(PyObject* module) noexcept {
    if (!claimInterpreter(moduleName)) return -1;
    return fillSteps(module);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&execSlot)},
#if PY_VERSION_HEX >= 0x030C0000
    // Said to the import system as well, which then refuses isolated
    // interpreters itself; a legacy one still reaches the exec slot.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    nullptr,  // m_name, set by startModule
    nullptr,  // m_doc
    0,        // m_size: the module keeps no per-object state
    nullptr,  // m_methods: functions are stored by the initialiser's steps
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

InitResult startModule(const char*, const char* dotted, const char*, FillModule fill) noexcept {
    definition.m_name = dotted;
    moduleName = dotted;
    fillSteps = fill;
    return PyModuleDef_Init(&definition);
}

#else

InitResult startModule(const char* shortName, const char* dotted, const char* failure, FillModule fill) noexcept {
    static PyMethodDef noMethods[] = {{nullptr, nullptr, 0, nullptr}};
    if (!claimInterpreter(dotted)) return;
    // The name the module goes into sys.modules under: the import's full
    // name, which the call below takes (and clears), else the short one.
    const char* dot = _Py_PackageContext ? std::strrchr(_Py_PackageContext, '.') : nullptr;
    char name[512];  // no allocation: this runs when memory may be short
    std::snprintf(name, sizeof name, "%s", dot && std::strcmp(dot + 1, shortName) == 0 ? _Py_PackageContext : shortName);
    // Borrowed: sys.modules holds the module.
    PyObject* module = Py_InitModule4(shortName, noMethods, nullptr, nullptr, PYTHON_API_VERSION);
    if (!module) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, failure);
        // The module may be in sys.modules already, half made: a later import must not find it.
        SavedError pending;
        if (PyDict_GetItemString(PyImport_GetModuleDict(), name)) {
            PyDict_DelItemString(PyImport_GetModuleDict(), name);
        }
        return;
    }
    fill(module);
}

#endif

}  // namespace interp
}  // namespace modkit
