// refused: steals the reference: hand it over with .release()
// A Ref variable given to a call that steals its reference: the tuple and
// the Ref would both release it.
#include "modkit/ops.h"

using namespace modkit;

Result pair(Borrowed a) {
    Ref t = STEP(Ref::steal(PyTuple_New(1)));
    Ref x = STEP(Ref::borrow(a));
#ifndef MENDED
    PyTuple_SET_ITEM(t.get(), 0, x);
#else
    PyTuple_SET_ITEM(t.get(), 0, x.release());
#endif
    return t;
}
