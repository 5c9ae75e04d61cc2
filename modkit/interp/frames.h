// Traceback entries of functions that have no Python frame of their own.
#pragma once

#include "modkit/interp/version.h"

namespace modkit {
namespace interp {

/// A new code object that names `function` in `file` at `line`, for
/// traceback entries; null with the error set.
PyObject* entryCode(const char* file, const char* function, int line);

/// A new code object for introspection of a function of ours: named `name`
/// in `file`, taking the parameters named in the tuple `varnames`
/// positionally, by position only when `positionalOnly` (Python 3 shows
/// it; Python 2 has no such parameters). Null with the error set.
PyObject* signatureCode(const char* file, PyObject* name, PyObject* varnames, bool positionalOnly);

/// Adds a traceback entry for `code` (made by entryCode) at `line`, run in
/// `globals`. The pending exception stays pending; false when the entry could
/// not be made (the error it hit is dropped) or no exception is pending.
bool addTracebackEntry(PyObject* code, PyObject* globals, int line);

}  // namespace interp
}  // namespace modkit
