// The pending exception set aside and put back, and the unpacking messages,
// which differ between interpreter versions.
#pragma once

#include "modkit/interp/version.h"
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

/// Whether an import of level -1 is the interpreter's own (Python 2's
/// implicit relative import); Python 3 has no such level.
inline constexpr bool kImplicitRelativeImports = !kPython3;

/// The `name` of a pending ModuleNotFoundError (the module not found), or
/// null; the error stays pending either way. Python 2 has no such error.
inline Ref pendingMissingModule() {
#if PY_MAJOR_VERSION >= 3
    if (!PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) return Ref();
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* value = PyErr_GetRaisedException();
    Ref name = Ref::steal(PyObject_GetAttrString(value, "name"));
    PyErr_Clear();
    PyErr_SetRaisedException(value);
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref name = value ? Ref::steal(PyObject_GetAttrString(value, "name")) : Ref();
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
#endif
    return name;
#else
    return Ref();
#endif
}

/// The interpreter's error for unpacking `got` values into `expected` names (got < expected).
inline void raiseNotEnoughToUnpack(Py_ssize_t expected, Py_ssize_t got) {
#if PY_MAJOR_VERSION >= 3
    PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", expected, got);
#else
    static_cast<void>(expected);
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
#endif
}

}  // namespace interp
}  // namespace modkit
