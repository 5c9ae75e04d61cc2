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
    Borrowed flags = PySys_GetObject("flags");  // borrowed from sys
    if (!flags) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.flags");
        return false;
    }
    Ref level = Ref::steal(PyObject_GetAttrString(flags, "optimize"));
    if (!level) return false;
    const int truth = PyObject_IsTrue(level.get());
    if (truth < 0) return false;
    optimize = truth != 0;
#endif
    return true;
}

}  // namespace interp
}  // namespace modkit
