// The check that the running interpreter is the one the module was built for.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// Compares "2.7" (the version built for) with the first three characters of
/// `running` (by default the running interpreter's version string). A
/// mismatch only warns (RuntimeWarning, stack level 1); returns -1 only when
/// issuing the warning raised, e.g. with warnings turned into errors.
int checkVersion(const char* moduleName, const char* running = Py_GetVersion());

}  // namespace modkit
