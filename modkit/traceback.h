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
    friend void addTraceback(const Entry& entry, int line) noexcept;
    const char* qualname_;
    mutable char* text_ = nullptr;  // kept for the process
    // The site this entry was last added at: a function failing again at the
    // same line (an error handled in a loop) reuses its code object at once.
    mutable int lastLine_ = 0;
    mutable Borrowed lastCode_ = nullptr;  // kept by the table of sites
};

/// Adds one traceback entry `name` at `line` of the module's source file.
/// Keeps the pending exception; adds nothing if the entry cannot be made.
void addTraceback(const char* name, int line) noexcept;
void addTraceback(const Entry& entry, int line) noexcept;

}  // namespace modkit
