// Traceback entries: a failing function names itself, its source and line.
#pragma once

#include <string>

#include "modkit/ref.h"

namespace modkit {

/// A function's traceback entry: the module's dotted name, then its qualified
/// name without the "<locals>." steps ("api.vorlith.drawTex.transformer").
/// Made on first use, once the module is known; kept for the process.
class Entry {
public:
    explicit Entry(const char* qualname) noexcept : qualname_(qualname) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    /// The entry's text, at an address that stays the same.
    const char* text() const;

private:
    const char* qualname_;
    mutable std::string text_;
};

/// Adds one traceback entry `name` at `line` of the module's source file.
/// Keeps the pending exception; adds nothing if the entry cannot be made.
void addTraceback(const char* name, int line);
void addTraceback(const Entry& entry, int line);

/// The one error exit of a Python-level function: adds the function's
/// traceback entry at the caller's line and returns null.
inline PyObject* fail(const char* qualname, int line = __builtin_LINE()) {
    addTraceback(qualname, line);
    return nullptr;
}

/// The same for functions whose error result is -1.
inline int failInt(const char* qualname, int line = __builtin_LINE()) {
    addTraceback(qualname, line);
    return -1;
}

}  // namespace modkit
