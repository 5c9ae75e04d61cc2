// Keyword arguments kept alive for the length of a call.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// For f(**d) the interpreter hands a built-in function the caller's very
/// dict, and parsed arguments are borrowed from it: a callback that clears d
/// would free them while the function still uses them. A hold takes its own
/// references to the values, so the dict itself (and its iteration order,
/// which decides which bad keyword is reported) is still what gets parsed.
/// Keys of other types than str and unicode can run code while they are
/// matched and so change the dict during the parse: those calls parse a
/// private copy instead.
class KeywordHold {
public:
    /// The dict the function should parse: `kw` itself, or a copy; null with
    /// the error set when the hold cannot be made. `kw` may be null.
    PyObject* take(PyObject* kw);

private:
    Ref held_;
};

}  // namespace modkit
