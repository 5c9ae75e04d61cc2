// Room left on the current thread's C stack. A host may raise the
// interpreter's recursion limit far past what the stack holds, and a cycle
// through our functions uses more stack per counted level than plain Python
// code: every entry that can call back into Python refuses to go deeper while
// enough stack is left for the error to unwind.
#pragma once

#include <cstdint>

#include "modkit/ref.h"

namespace modkit {

namespace stack {

/// The main thread's stack from its floor up: the stacks of live threads
/// never overlap, so a frame in that range is the main thread's, above its
/// floor, which tells without a look at the thread. Other threads keep their
/// floors in records of their own (see stack.cpp): no thread-local storage,
/// which the loader would allocate at a thread's first use and abort the
/// process if it could not.
struct MainThread {
    std::uintptr_t floor = UINTPTR_MAX;
    std::uintptr_t span = 0;  // from the floor to the top of the stack
};
extern MainThread mainThread;

/// Makes the key the other threads' records are found by (see prepareThreadState).
void prepareThread() noexcept;

/// The check for a frame at `here` outside the main thread's range above its
/// floor: another thread's, or the main thread's first or deepest calls.
bool roomOffMainRange(std::uintptr_t here) noexcept;

}  // namespace stack

/// Whether the current thread's C stack has room for one more level of our
/// functions; if not, sets RecursionError (RuntimeError on Python 2) and
/// returns false. On the main thread one compare of the frame address with
/// its range above the floor.
[[gnu::always_inline]] inline bool stackRoom() noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here - stack::mainThread.floor < stack::mainThread.span) return true;  // one unsigned compare
    return stack::roomOffMainRange(here);
}

}  // namespace modkit
