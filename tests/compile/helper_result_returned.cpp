// refused: a helper's result goes through STEP(...), as in return STEP(helper(...))
// A helper's result handed on as the body's own: its failure would name the
// helper's line in the body's traceback entry.
#include "modkit/ops.h"

using namespace modkit;

const Name nScale{"scale"};

Ref scaleOf(Borrowed value) {
    Ref scale = STEP(py::attr(value, nScale));
    return STEP(py::call(scale));
}

Result scaled(Borrowed value) {
#ifndef MENDED
    return scaleOf(value);
#else
    return STEP(scaleOf(value));
#endif
}
