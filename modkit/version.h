// The check that the running interpreter is the one the module was built for.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// Whether `running` (an interpreter's version string) is of the version
/// `built` ("2.7", "3.12"): it starts with it, and no digit follows, so
/// that 3.1 and 3.12 are told apart.
bool versionMatches(const char* built, const char* running) noexcept;

/// Compares the major.minor version built for with `running` (by default
/// the running interpreter's version string). A mismatch only warns
/// (RuntimeWarning, stack level 1), naming the running major.minor; returns
/// -1 only when issuing the warning raised, e.g. with warnings turned into errors.
int checkVersion(const char* moduleName, const char* running = Py_GetVersion());

}  // namespace modkit
