// Keyword arguments kept alive for the length of a call.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// For f(**d) the interpreter hands a built-in function the caller's very
/// dict, and parsed arguments are borrowed from it: a callback that clears d
/// would free them while the function still uses them. A hold takes its own
/// references to the values before the parse, where no Python code can reach
/// them, and makes sure the dict that is parsed cannot change during the
/// parse: every value matched stays held until the call returns.
///
/// When every key is an exact str or unicode, comparing keys with the (ASCII)
/// parameter names runs no Python code: the dict itself is parsed, so its
/// iteration order still decides which bad keyword is reported. Other keys can
/// run code while they are compared (a str subclass's __eq__, say), and that
/// code can find the dict through the collector and empty or refill it: those
/// calls parse a private copy instead, one that the collector does not list.
class KeywordHold {
public:
    /// The dict the function should parse: `kw` itself, or a copy; null with
    /// the error set when the hold cannot be made. `kw` may be null.
    PyObject* take(PyObject* kw) { return kw ? takeDict(kw) : nullptr; }

private:
    PyObject* takeDict(PyObject* kw);

    Ref held_;  // a tuple of kw's values, or the copy parsed in its place
};

}  // namespace modkit
