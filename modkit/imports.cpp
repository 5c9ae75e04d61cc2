// Import steps shared by the initialisers.
#include "modkit/imports.h"

#include <cstring>
#include <cstddef>

#include "modkit/interp/dicts.h"
#include "modkit/interp/errors.h"
#include "modkit/interp/ints.h"
#include "modkit/interp/text.h"
#include "modkit/state.h"
#include "modkit/constants.h"

namespace modkit {

namespace {
const Name vtableKey{"__pyx_vtable__"};
const Name packageKey{"__package__"};
}  // namespace

namespace {

Ref callImport(const char* name, Borrowed fromlist, int level) {
    Ref importer = Ref::steal(PyObject_GetAttrString(builtins(), "__import__"));
    if (!importer) return Ref();
    Ref pyName = Ref::steal(interp::text(name));
    Ref locals = Ref::steal(PyDict_New());
    Ref list = fromlist ? Ref::borrow(fromlist) : Ref::steal(PyList_New(0));
    Ref pyLevel = Ref::steal(interp::integer(long(level)));
    if (!pyName || !locals || !list || !pyLevel) return Ref();
    return Ref::steal(PyObject_CallFunctionObjArgs(importer.get(), pyName.get(), moduleDict(), locals.get(),
                                                   list.get(), pyLevel.get(), nullptr));
}

/// The package a relative import of this module starts from (null if none),
/// held: the import may rebind __package__. Nothing is copied, as memory may
/// be what runs out.
Ref package() {
    // By the interned key: a lookup that makes no string cannot fail for want of memory.
    Borrowed value = moduleDict() ? interp::dictItem(moduleDict(), packageKey.get()) : nullptr;
    const char* text = value && interp::isText(value) ? interp::utf8(value) : nullptr;
    if (!text) PyErr_Clear();
    return text && *text ? Ref::borrow(value) : Ref();
}

/// Whether `text` is `parent`, a dot and the first dotted part of `name`.
bool isSubmodule(const char* text, const char* parent, const char* name) noexcept {
    const std::size_t p = std::strlen(parent), f = std::strcspn(name, ".");
    return std::strncmp(text, parent, p) == 0 && text[p] == '.' && std::strncmp(text + p + 1, name, f) == 0 &&
           text[p + 1 + f] == '\0';
}

/// Whether the pending error says that the package's own module `name`
/// itself was not found. When telling fails (memory ran out, say), that
/// failure is what stays pending.
bool notFound(Borrowed parent, const char* name) {
    Ref missing;
    if (interp::pendingMissingModule(missing) <= 0 || !interp::isText(missing)) return false;
    const char* text = interp::utf8(missing);  // on failure its own error is pending in the import's place
    const char* parentText = text ? interp::utf8(parent) : nullptr;
    return parentText && isSubmodule(text, parentText, name);
}

}  // namespace

Ref importModule(const char* name, Borrowed fromlist, int level) {
    if (level != -1 || interp::kImplicitRelativeImports) return callImport(name, fromlist, level);
    // Python 2's implicit relative import, made explicit: the package's own
    // module first, and only when that very module does not exist, the
    // absolute one. Errors raised while a module that exists runs go on.
    Ref parent = package();
    if (!parent) return callImport(name, fromlist, 0);
    Ref found = callImport(name, fromlist, 1);
    if (found || !notFound(parent, name)) return found;
    PyErr_Clear();
    return callImport(name, fromlist, 0);
}

Ref importFrom(Borrowed module, const char* name) {
    Ref value = Ref::steal(PyObject_GetAttrString(module, name));
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Format(PyExc_ImportError, "cannot import name %.230s", name);
    }
    return value;
}

Ref importType(const char* module, const char* name, Py_ssize_t size) {
    Ref mod = Ref::steal(PyImport_ImportModule(module));
    if (!mod) return Ref();
    Ref type = Ref::steal(PyObject_GetAttrString(mod.get(), name));
    if (!type) return Ref();
    if (!PyType_Check(type.get())) {
        PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module, name);
        return Ref();
    }
    Py_ssize_t actual = reinterpret_cast<PyTypeObject*>(type.get())->tp_basicsize;
    if (actual != size) {
        PyErr_Format(PyExc_ValueError, "%.200s.%.200s has the wrong size, try recompiling. Expected %zd, got %zd",
                     module, name, size, actual);
        return Ref();
    }
    return type;
}

void* importVtable(Borrowed type) {
    Ref capsule = Ref::steal(PyObject_GetItem(reinterpret_cast<PyTypeObject*>(type)->tp_dict, vtableKey.get()));
    if (!capsule) return nullptr;
    void* table = PyCapsule_GetPointer(capsule.get(), nullptr);
    if (!table && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
    return table;
}

bool importHostType(const char* module, const char* name, Py_ssize_t size, HostType& out) {
    Ref type = importType(module, name, size);
    if (!type) return false;
    void* vtable = importVtable(type);
    if (!vtable) return false;
    out.type.keep(std::move(type));  // in place of what an earlier, failed import attempt kept
    out.vtable = vtable;
    return true;
}

Ref nameList(std::initializer_list<const char*> names) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return list;
    Py_ssize_t i = 0;
    for (const char* text : names) {
        PyObject* item = interp::text(text);
        if (!item) return Ref();
        PyList_SET_ITEM(list.get(), i++, item);
    }
    return list;
}

}  // namespace modkit
