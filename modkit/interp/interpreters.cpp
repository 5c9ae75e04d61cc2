// The interpreter a module lives in, told apart from others by what each
// interpreter version offers: Python 3 numbers its interpreters, never
// reusing a number; Python 2 by the sys.modules dict, held for the purpose.
#include "modkit/interp/interpreters.h"

#include <cstdint>

namespace modkit {
namespace interp {

namespace {

const char* ownerName = nullptr;  // the module's dotted name, once claimed
bool claimed = false;

#if PY_MAJOR_VERSION >= 3
std::int64_t ownerId = 0;

std::int64_t runningId() noexcept { return PyInterpreterState_GetID(PyInterpreterState_Get()); }
bool isOwner() noexcept { return claimed && runningId() == ownerId; }
void takeOwnership() noexcept {
    ownerId = runningId();
    claimed = true;
}
#else
PyObject* runningModules() noexcept { return PyThreadState_GET()->interp->modules; }
bool isOwner() noexcept { return claimed && runningModules() == detail::ownerModules; }
void takeOwnership() noexcept {
    detail::ownerModules = runningModules();
    Py_INCREF(detail::ownerModules);  // held for the process: see the header
    claimed = true;
}
#endif

bool refuse(const char* dotted) noexcept {
    PyErr_Format(PyExc_ImportError,
                 "module %.200s can be loaded in only one interpreter of a process, "
                 "and another interpreter of this process has loaded it",
                 dotted);
    return false;
}

}  // namespace

#if PY_MAJOR_VERSION < 3
PyObject* detail::ownerModules = nullptr;
bool detail::refuseHere() noexcept { return refuse(ownerName ? ownerName : "?"); }
#endif

bool mayLoadHere(const char* dotted) noexcept { return !claimed || isOwner() || refuse(dotted); }

bool claimInterpreter(const char* dotted) noexcept {
    if (!claimed) {
        ownerName = dotted;
        takeOwnership();
        return true;
    }
    return isOwner() || refuse(dotted);
}

}  // namespace interp
}  // namespace modkit
