// refused: a Maybe is no truth value: take its value through STEP(...)
// A comparison's result tested for truth: that would ask whether the
// comparison ran, not what it found.
#include "modkit/ops.h"

using namespace modkit;

Result larger(Borrowed a, Borrowed b) {
#ifndef MENDED
    if (py::greater(a, b)) return STEP(Ref::borrow(a));
#else
    if (STEP(py::greater(a, b))) return STEP(Ref::borrow(a));
#endif
    return STEP(Ref::borrow(b));
}
