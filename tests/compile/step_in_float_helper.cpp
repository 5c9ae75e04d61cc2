// refused: STEP(...) leaves a function that returns a checked result
// A step in a helper returning a plain number: its failure would come back
// as 0.0 with the error still set.
#include "modkit/ops.h"

using namespace modkit;

#ifndef MENDED
float half(Borrowed x) {
    const float v = STEP(py::float32(x));
    return v / 2;
}
#else
Maybe<float> half(Borrowed x) {
    const float v = STEP(py::float32(x));
    return v / 2;
}
#endif
