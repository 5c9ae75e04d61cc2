// Traceback entries: a failing function names itself, its source and line.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// Adds one traceback entry "qualname" at `line` of the module's source file.
/// Keeps the pending exception; adds nothing if the entry cannot be made.
void addTraceback(const char* qualname, int line);

/// The one error exit of a Python-level function: adds the function's
/// traceback entry at the caller's line and returns null.
inline PyObject* fail(const char* qualname, int line = __builtin_LINE()) {
    addTraceback(qualname, line);
    return nullptr;
}

/// The same for functions whose error result is -1.
inline int failInt(const char* qualname, int line = __builtin_LINE()) {
    addTraceback(qualname, line);
    return -1;
}

}  // namespace modkit
