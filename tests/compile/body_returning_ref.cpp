// refused: a body returns modkit::Result
// A body declared the way helpers are written.
#include "modkit/methods.h"

using namespace modkit;

#ifndef MENDED
Ref same(Borrowed o) { return Ref::borrow(o); }
#else
Result same(Borrowed o) { return STEP(Ref::borrow(o)); }
#endif

Function<same> sameFn{"same", {"o"}, nullptr};
