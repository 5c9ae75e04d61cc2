// Flags read from the interpreter.
#include "modkit/interp/flags.h"

#include "modkit/ref.h"

namespace modkit {
namespace interp {

#if PY_MAJOR_VERSION >= 3
namespace {
bool optimize = false;
}  // namespace
#endif

bool optimizing() noexcept {
#if PY_MAJOR_VERSION >= 3
    return optimize;
#else
    return Py_OptimizeFlag != 0;
#endif
}

bool readFlags() {
#if PY_MAJOR_VERSION >= 3
    // Through the module, not PySys_GetObject, which would hide a failure to allocate.
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    Ref flags = sys ? Ref::steal(PyObject_GetAttrString(sys.get(), "flags")) : Ref();
    Ref level = flags ? Ref::steal(PyObject_GetAttrString(flags.get(), "optimize")) : Ref();
    if (!level) return false;
    const int truth = PyObject_IsTrue(level.get());
    if (truth < 0) return false;
    optimize = truth != 0;
#endif
    return true;
}

}  // namespace interp
}  // namespace modkit
