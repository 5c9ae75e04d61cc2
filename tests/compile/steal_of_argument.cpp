// refused: a borrowed pointer is not stolen: take a reference of its own with Ref::borrow(...)
// A borrowed argument stolen: it is released once more than it was counted.
#include "modkit/ops.h"

using namespace modkit;

Result same(Borrowed arg) {
#ifndef MENDED
    Ref r = Ref::steal(arg);
#else
    Ref r = Ref::borrow(arg);
#endif
    return r;
}
