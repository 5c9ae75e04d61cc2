// Interpreter version check run first by every initialiser.
#include "modkit/version.h"

#include <cstdio>

namespace modkit {

int checkVersion(const char* moduleName, const char* running) {
    char built[8];
    std::snprintf(built, sizeof built, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    char now[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3 && running[i]; ++i) now[i] = running[i];
    // Major digit, then the first digit of the minor number.
    if (built[0] == now[0] && built[2] == now[2]) return 0;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  built, moduleName, now);
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

}  // namespace modkit
