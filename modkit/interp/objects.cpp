// The class statement's choice of metaclass.
#include "modkit/interp/objects.h"

namespace modkit {
namespace interp {

Ref classStatementMetaclass(PyObject* ns, PyObject* base) {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(ns);
    const Borrowed type = reinterpret_cast<PyObject*>(Py_TYPE(base));
    return Ref::borrow(type);
#else
    PyObject* named = PyDict_GetItemString(ns, "__metaclass__");
    if (named) return Ref::borrow(named);
    Ref cls = Ref::steal(PyObject_GetAttrString(base, "__class__"));
    if (cls) return cls;
    PyErr_Clear();
    const Borrowed type = reinterpret_cast<PyObject*>(Py_TYPE(base));
    return Ref::borrow(type);
#endif
}

}  // namespace interp
}  // namespace modkit
