// The context a failed attribute read carries out of PyObject_GetAttr.
#include "modkit/interp/attributes.h"

namespace modkit {
namespace interp {

namespace {

#if PY_VERSION_HEX >= 0x030A0000
/// Sets the two attributes the way the interpreter sets them (through
/// setattr: a subclass may define them itself), on a value that has neither.
bool attach(PyObject* value, PyObject* obj, PyObject* name, PyObject* nameKey, PyObject* objKey) {
    if (!PyErr_GivenExceptionMatches(value, PyExc_AttributeError)) return true;
    const auto* error = reinterpret_cast<PyAttributeErrorObject*>(value);
    if (error->name || error->obj) return true;
    return PyObject_SetAttr(value, nameKey, name) == 0 && PyObject_SetAttr(value, objKey, obj) == 0;
}
#endif

}  // namespace

void addAttributeContext(PyObject* obj, PyObject* name, PyObject* nameKey, PyObject* objKey) {
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    Ref value = Ref::steal(PyErr_GetRaisedException());
    // A failed setattr leaves its own error pending in place of the first.
    if (attach(value.get(), obj, name, nameKey, objKey)) PyErr_SetRaisedException(value.release());
#elif PY_VERSION_HEX >= 0x030A0000
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref held[] = {Ref::adopt(type), Ref::adopt(value), Ref::adopt(traceback)};
    if (attach(held[1].get(), obj, name, nameKey, objKey)) {
        PyErr_Restore(held[0].release(), held[1].release(), held[2].release());
    }
#else
    static_cast<void>(obj);
    static_cast<void>(name);
    static_cast<void>(nameKey);
    static_cast<void>(objKey);
#endif
}

}  // namespace interp
}  // namespace modkit
