// How an extension module comes to be: Python 2 calls init<name>(), which
// makes the module and fills it at once; Python 3 calls PyInit_<name>(),
// which hands back a definition, and the import system makes the module (its
// __spec__, __loader__ and __package__ set) before filling it (multi-phase
// initialisation), so the module's own imports already see them.
#pragma once

#include "modkit/interp/version.h"

namespace modkit {
namespace interp {

/// What a module's initialiser returns.
#if PY_MAJOR_VERSION >= 3
using InitResult = PyObject*;
#else
using InitResult = void;
#endif

/// Fills a module made for us: 0, or -1 with the error set.
using FillModule = int (*)(PyObject* module);

/// Makes the module `dotted` (the short name `shortName` on Python 2) and
/// has `fill` fill it, now or once the import system has made it; the
/// initialiser returns the result. On Python 2, if the module cannot be made,
/// ImportError(`failure`) is set unless another error is.
InitResult startModule(const char* shortName, const char* dotted, const char* failure, FillModule fill) noexcept;

/// The initialiser's result when it fails before the module exists (the error is set).
inline InitResult failedStart() noexcept {
#if PY_MAJOR_VERSION >= 3
    return nullptr;
#endif
}

}  // namespace interp
}  // namespace modkit

/// The module's initialiser, the one symbol the module exports: write
/// `MODKIT_INITIALISER(vorlith) { return modkit::initialise(...); }`. A macro
/// because the symbol's name is made from the module's name and the
/// interpreter's convention.
#if PY_MAJOR_VERSION >= 3
#define MODKIT_INITIALISER(name) \
    extern "C" __attribute__((visibility("default"))) modkit::interp::InitResult PyInit_##name()
#else
#define MODKIT_INITIALISER(name) \
    extern "C" __attribute__((visibility("default"))) modkit::interp::InitResult init##name()
#endif
