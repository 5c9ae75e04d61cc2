// refused: a C-API call's new reference is taken with Ref::steal(...)
// A new reference taken as a borrowed one: its count never comes down.
#include "modkit/ops.h"

using namespace modkit;

Result asFloat(Borrowed x) {
#ifndef MENDED
    Ref f = STEP(Ref::borrow(PyNumber_Float(x)));
#else
    Ref f = STEP(Ref::steal(PyNumber_Float(x)));
#endif
    return f;
}
