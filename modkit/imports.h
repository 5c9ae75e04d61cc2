// Imports made by initialisers: modules, names from modules, and host types.
#pragma once

#include <initializer_list>

#include "modkit/ref.h"

namespace modkit {

/// `__import__(name, <module namespace>, {}, fromlist, level)` through the
/// builtins' __import__, Python 2's default level -1 unless said otherwise.
/// A null fromlist passes an empty list (plain "import a.b" gives back a).
Ref importModule(const char* name, Borrowed fromlist = nullptr, int level = -1);

/// `from module import name`: the attribute, or ImportError "cannot import name ...".
Ref importFrom(Borrowed module, const char* name);

/// The type `module.name`, checked to be a type object whose instance size is
/// exactly `size`, the size this module was built against.
Ref importType(const char* module, const char* name, Py_ssize_t size);

/// The C-level method table from the type's own `__pyx_vtable__` capsule
/// (unnamed); null with the error set.
void* importVtable(Borrowed type);

/// A host extension type and its C-level method table, kept for the process.
struct HostType {
    Kept type;
    void* vtable = nullptr;
};

/// importType and importVtable together; on success replaces what `out`
/// held (a retried import after a failed one). False with the error set.
bool importHostType(const char* module, const char* name, Py_ssize_t size, HostType& out);

/// A list of names, e.g. an import's from-list.
Ref nameList(std::initializer_list<const char*> names);

}  // namespace modkit
