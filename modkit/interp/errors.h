// The pending exception set aside and put back, the unpacking messages and the
// recursion error, which differ between interpreter versions.
#pragma once

#include "modkit/interp/version.h"
#include "modkit/interp/message.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// Takes the pending exception (if any) for the life of the object and puts
/// it back when the object goes, replacing whatever is pending then: work done
/// in between cannot replace the exception being reported.
class SavedError {
public:
#if PY_VERSION_HEX >= 0x030C0000
    SavedError() noexcept : value_(PyErr_GetRaisedException()) {}
    ~SavedError() {
        PyErr_Clear();
        PyErr_SetRaisedException(value_);
    }
#else
    SavedError() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SavedError() {
        PyErr_Clear();
        PyErr_Restore(type_, value_, traceback_);
    }
#endif
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;

private:
#if PY_VERSION_HEX < 0x030C0000
    PyObject* type_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
    PyObject* value_ = nullptr;  // handed back to the interpreter, never released here
};

/// The error for recursion too deep: Python 3 names it RecursionError (a
/// RuntimeError), Python 2 raises RuntimeError itself.
inline PyObject* recursionError() noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyExc_RecursionError;
#else
    return PyExc_RuntimeError;
#endif
}

/// Whether an import of level -1 is the interpreter's own (Python 2's
/// implicit relative import); Python 3 has no such level.
inline constexpr bool kImplicitRelativeImports = !kPython3;

/// When a ModuleNotFoundError is pending: 1 with `name` the module not
/// found (the error stays pending), or -1 when reading it failed (that error,
/// MemoryError say, now pending in its place). Else 0, the error untouched.
/// Python 2 has no such error.
inline int pendingMissingModule(Ref& name) {
#if PY_MAJOR_VERSION >= 3
    if (!PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) return 0;
#if PY_VERSION_HEX >= 0x030C0000
    Ref value = Ref::steal(PyErr_GetRaisedException());
    name = Ref::steal(PyObject_GetAttrString(value.get(), "name"));
    if (!name) return -1;
    PyErr_SetRaisedException(value.release());
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref held[] = {Ref::adopt(type), Ref::adopt(value), Ref::adopt(traceback)};
    name = held[1] ? Ref::steal(PyObject_GetAttrString(held[1].get(), "name")) : Ref();
    if (!name) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "a ModuleNotFoundError without a value");
        return -1;
    }
    PyErr_Restore(held[0].release(), held[1].release(), held[2].release());
#endif
    return 1;
#else
    static_cast<void>(name);
    return 0;
#endif
}

/// The interpreter's error for unpacking `got` values into `expected` names (got < expected).
inline void raiseNotEnoughToUnpack(Py_ssize_t expected, Py_ssize_t got) {
#if PY_MAJOR_VERSION >= 3
    raiseMessage(PyExc_ValueError, {"not enough values to unpack (expected ", expected, ", got ", got, ")"});
#else
    static_cast<void>(expected);
    raiseMessage(PyExc_ValueError, {"need more than ", got, " value", got == 1 ? "" : "s", " to unpack"});
#endif
}

}  // namespace interp
}  // namespace modkit
