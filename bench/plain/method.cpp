// A C function type for class bodies, bound the way a Python function is
// (tp_descr_get makes the method object) and called as generated code calls
// the methods of a Python class it defines: through vectorcall on 3, through
// the argument tuple on 2.7.
#include "bench/plain/plain.h"

#include <structmember.h>

#include <cstddef>

namespace plain {

namespace {

struct MethodObject {
    CallableHead head;
    char* name;  // static text
};

PyMemberDef members[] = {
    {const_cast<char*>("__name__"), T_STRING, offsetof(MethodObject, name), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

/// As a function binds: an instance gets a bound method, the class (obj None
/// or absent) an unbound one on 2.7, the function itself on 3.
PyObject* bind(PyObject* self, PyObject* obj, PyObject* type) {
    return bindFunction(self, obj, type);
}

void dealloc(PyObject* self) { PyObject_Del(self); }

PyTypeObject methodType = [] {
    PyTypeObject t{};
    setStaticRefcount(t);  // static type: never freed
    t.tp_name = "benchplain.method";
    t.tp_basicsize = sizeof(MethodObject);
    t.tp_dealloc = dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    setCallSlots(t);
    t.tp_members = members;
    t.tp_descr_get = bind;
    return t;
}();

}  // namespace

Ref methodFunction(const char* name, Body body) {
    if (!methodType.tp_dict && PyType_Ready(&methodType) < 0) return Ref();
    MethodObject* m = PyObject_New(MethodObject, &methodType);
    if (!m) return Ref();
    initCallable(&m->head, body);
    m->name = const_cast<char*>(name);
    return Ref::steal(reinterpret_cast<PyObject*>(m));
}

}  // namespace plain
