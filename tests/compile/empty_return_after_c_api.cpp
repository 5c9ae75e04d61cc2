// refused: a failure leaves a body through STEP(...)
// A raw C-API call's failure left by hand: nothing records the line its
// traceback entry names.
#include "modkit/ops.h"

using namespace modkit;

Result asFloat(Borrowed x) {
#ifndef MENDED
    Ref f = Ref::steal(PyNumber_Float(x));
    if (!f) return {};
#else
    Ref f = STEP(Ref::steal(PyNumber_Float(x)));
#endif
    return f;
}
