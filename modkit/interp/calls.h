// Calls with borrowed positional arguments, by the fastest way the
// interpreter offers: on Python 3 its vectorcall protocol; on Python 2 a
// plain Python function's frame filled directly, else an argument tuple.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// Whether the interpreter calls a method by name without making the bound
/// method (Python 3's PyObject_VectorcallMethod), with the generic lookup's
/// very steps.
inline constexpr bool kMethodCallsByName = kPython3;

/// Reads what a call compares with, once at import; false with the error set.
/// Python 2 compares with nothing.
#if PY_MAJOR_VERSION >= 3
bool readCallLayout();
#else
inline bool readCallLayout() { return true; }
#endif

/// f(first, args...), `first` left out when null: new reference or null.
Ref call(PyObject* f, PyObject* first, std::initializer_list<PyObject*> args);

/// f(*positional, **dict(zip(names, values))): `names` a tuple of strs, as
/// many as `values`. New reference or null.
Ref callWithKeywords(PyObject* f, std::initializer_list<PyObject*> positional, PyObject* names,
                     std::initializer_list<PyObject*> values);

/// How many arguments a call of ours passes in a vector on the stack; a
/// longer call packs a tuple.
inline constexpr std::size_t kMaxVectorArgs = 8;

/// callMethod for more arguments than a vector holds.
Ref callMethodPacked(PyObject* obj, PyObject* name, std::initializer_list<PyObject*> args);

/// obj.<name>(args...) where kMethodCallsByName: new reference or null.
/// Inline, with the vector made in place: the arguments are known where
/// the call is written.
[[gnu::always_inline]] inline Ref callMethod(PyObject* obj, PyObject* name, std::initializer_list<PyObject*> args) {
#if PY_MAJOR_VERSION >= 3
    if (args.size() < kMaxVectorArgs) {
        PyObject* vector[kMaxVectorArgs];
        std::size_t n = 0;
        vector[n++] = obj;
        for (PyObject* a : args) vector[n++] = a;
        return Ref::steal(PyObject_VectorcallMethod(name, vector, n, nullptr));
    }
#endif
    return callMethodPacked(obj, name, args);
}

}  // namespace interp
}  // namespace modkit
