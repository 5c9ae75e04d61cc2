// Which interpreter of the process a module lives in. The modules keep their
// namespace, builtins and constants in process-wide state, so only one
// interpreter may have them: the first one of the process to make the module.
// Any other is refused with an ImportError before anything is touched.
#pragma once

#include "modkit/interp/version.h"

namespace modkit {
namespace interp {

/// Whether the running interpreter may make the module `dotted`: no
/// interpreter has made it yet, or this one has. If not, false with
/// ImportError set.
bool mayLoadHere(const char* dotted) noexcept;

/// Takes the running interpreter as the one the module lives in, when the
/// module is first made; true when it is (now or already) that one, else
/// false with ImportError set.
bool claimInterpreter(const char* dotted) noexcept;

#if PY_MAJOR_VERSION < 3
namespace detail {
/// Python 2: the sys.modules dict of the interpreter that made the module,
/// held, so that no later interpreter's can take its address; null before.
extern PyObject* ownerModules;
/// Sets the ImportError refusing the running interpreter; returns false.
bool refuseHere() noexcept;
}  // namespace detail
#endif

/// Whether our functions may run in the running interpreter; if not, false
/// with ImportError set. Python 3 makes the module afresh for each importing
/// interpreter, and the initialiser refuses all but one, so only that one
/// reaches our code. Python 2 hands every later importer, in any
/// interpreter, a copy of the first module's namespace without running the
/// initialiser again, so there each entry looks.
[[gnu::always_inline]] inline bool servedHere() noexcept {
#if PY_MAJOR_VERSION >= 3
    return true;
#else
    return PyThreadState_GET()->interp->modules == detail::ownerModules || detail::refuseHere();
#endif
}

}  // namespace interp
}  // namespace modkit
