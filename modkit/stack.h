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

/// The lowest frame address at which this thread may still enter one of our
/// functions. Starts at the top of the address space, so the first check of
/// a thread takes the slow path, which works it out. The default TLS model on
/// purpose: initial-exec would read it without a resolver call, but needs
/// spare static TLS when the module is opened, which a host that loads many
/// libraries may have used up, and the import would then fail.
inline std::uintptr_t& floor() noexcept {
    static thread_local std::uintptr_t value = UINTPTR_MAX;
    return value;
}

/// The main thread's stack from its floor up, also kept outside thread-local
/// storage: the stacks of live threads never overlap, so a frame in that
/// range is the main thread's, above its floor, which tells without a TLS
/// resolver call or a look at the thread state.
struct MainThread {
    std::uintptr_t floor = UINTPTR_MAX;
    std::uintptr_t span = 0;  // from the floor to the top of the stack
};
extern MainThread mainThread;

/// Makes this thread's stack record exist (see prepareThreadState).
void prepareThread() noexcept;

/// The slow path of stackRoom, for a frame at `here` below the cached floor:
/// kept out of line and out of the way of the callers' hot code.
[[gnu::cold]] bool roomBelowFloor(std::uintptr_t here) noexcept;

}  // namespace stack

/// Whether the current thread's C stack has room for one more level of our
/// functions; if not, sets RuntimeError and returns false. On the main thread
/// one compare of the frame address with its range above the floor.
[[gnu::always_inline]] inline bool stackRoom() noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here - stack::mainThread.floor < stack::mainThread.span) return true;  // one unsigned compare
    return here >= stack::floor() || stack::roomBelowFloor(here);
}

}  // namespace modkit
