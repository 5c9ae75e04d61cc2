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
/// a thread takes the slow path, which works it out. Initial-exec: read at a
/// fixed offset from the thread pointer instead of through a resolver call on
/// every entry; the loader keeps spare static TLS for modules opened later,
/// which one word per module fits easily.
inline std::uintptr_t& floor() noexcept {
    [[gnu::tls_model("initial-exec")]] static thread_local std::uintptr_t value = UINTPTR_MAX;
    return value;
}

/// The slow path of stackRoom, for a frame at `here` below the cached floor:
/// kept out of line and out of the way of the callers' hot code.
[[gnu::cold]] bool roomBelowFloor(std::uintptr_t here) noexcept;

}  // namespace stack

/// Whether the current thread's C stack has room for one more level of our
/// functions; if not, sets RuntimeError and returns false. One compare on the
/// way in: the frame address against the thread's cached floor.
[[gnu::always_inline]] inline bool stackRoom() noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here >= stack::floor() || stack::roomBelowFloor(here);
}

}  // namespace modkit
