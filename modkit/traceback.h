// Traceback entries: a failing function names itself, its source and line.
#pragma once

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

    /// The entry's text, at an address that stays the same; null while
    /// there is no memory to make it.
    const char* text() const noexcept;

private:
    const char* qualname_;
    mutable char* text_ = nullptr;  // kept for the process
};

/// Adds one traceback entry `name` at `line` of the module's source file.
/// Keeps the pending exception; adds nothing if the entry cannot be made.
void addTraceback(const char* name, int line) noexcept;
void addTraceback(const Entry& entry, int line) noexcept;

}  // namespace modkit
