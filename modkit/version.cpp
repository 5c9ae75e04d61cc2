// Interpreter version check run first by every initialiser.
#include "modkit/version.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace modkit {

namespace {

/// The "major.minor" that `running` starts with ("3.12" of "3.12.1 (main, ...)").
void majorMinor(const char* running, char* out, std::size_t size) {
    std::size_t n = 0;
    bool dot = false;
    for (; running[n] && n + 1 < size; ++n) {
        const char c = running[n];
        if (c == '.' && !dot && n > 0) {
            dot = true;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
    }
    std::memcpy(out, running, n);
    out[n] = '\0';
}

}  // namespace

bool versionMatches(const char* built, const char* running) noexcept {
    const std::size_t n = std::strlen(built);
    return std::strncmp(built, running, n) == 0 && !std::isdigit(static_cast<unsigned char>(running[n]));
}

int checkVersion(const char* moduleName, const char* running) {
    char built[16];
    std::snprintf(built, sizeof built, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    if (versionMatches(built, running)) return 0;
    char now[16];
    majorMinor(running, now, sizeof now);
    char message[200];
    std::snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  built, moduleName, now);
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

}  // namespace modkit
