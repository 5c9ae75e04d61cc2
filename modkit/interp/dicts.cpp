// The string-keyed dict lookup function, taken from a dict of our own; the
// generic lookup's error for a missing attribute.
#include "modkit/interp/dicts.h"

#include "modkit/interp/message.h"

namespace modkit {
namespace interp {

#if PY_MAJOR_VERSION < 3
DictLookup stringKeysLookup = nullptr;
#endif

bool readDictLayout() {
#if PY_MAJOR_VERSION < 3
    // A new dict starts with the lookup function that every dict keeps while
    // its keys are all strings.
    Ref d = Ref::steal(PyDict_New());
    if (!d) return false;
    stringKeysLookup = reinterpret_cast<PyDictObject*>(d.get())->ma_lookup;
#endif
    return true;
}

void raiseMissingAttribute(PyTypeObject* type, PyObject* obj, PyObject* name, const char* nameText) {
    const char* typeName = type->tp_name;
#if PY_MAJOR_VERSION < 3
    static_cast<void>(obj);
    static_cast<void>(name);
    raiseMessage(PyExc_AttributeError, {"'", cut(typeName, 50), "' object has no attribute '", cut(nameText, 400), "'"});
#else
    static_cast<void>(nameText);
    const std::size_t typeNameLimit = PY_VERSION_HEX >= 0x030C0000 ? 100 : 50;
    Ref message = Ref::steal(messageText({"'", cut(typeName, typeNameLimit), "' object has no attribute '",
                                          MessagePart::text(name), "'"}));
    if (!message) return;
#if PY_VERSION_HEX < 0x030A0000
    static_cast<void>(obj);
    PyErr_SetObject(PyExc_AttributeError, message.get());
#else
    // PyObject_GetAttr attaches the name and the object to the generic lookup's error.
    Ref error = Ref::steal(PyObject_CallOneArg(PyExc_AttributeError, message.get()));
    if (!error) return;
    auto* attributeError = reinterpret_cast<PyAttributeErrorObject*>(error.get());
    Py_INCREF(name);
    Py_XSETREF(attributeError->name, name);
    Py_INCREF(obj);
    Py_XSETREF(attributeError->obj, obj);
    PyErr_SetObject(PyExc_AttributeError, error.get());
#endif
#endif
}

}  // namespace interp
}  // namespace modkit
