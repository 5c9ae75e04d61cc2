// Room left on the current thread's C stack. A host may raise the
// interpreter's recursion limit far past what the stack holds, and a cycle
// through our functions uses more stack per counted level than plain Python
// code: every entry that can call back into Python refuses to go deeper while
// enough stack is left for the error to unwind.
#pragma once

#include <cstdint>

#include "modkit/interp/objects.h"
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

/// The main thread's floor, also kept outside thread-local storage, with the
/// thread state it belongs to: every entry holds the interpreter lock, so the
/// current thread state tells the main thread without a TLS resolver call.
/// Its thread id is checked too, as another thread's state may later take the
/// same address; the main thread's id stays its own while the process runs.
struct MainThread {
    const PyThreadState* state = nullptr;
    unsigned long id = 0;
    std::uintptr_t floor = UINTPTR_MAX;
};
extern MainThread mainThread;

/// The current thread's floor.
[[gnu::always_inline]] inline std::uintptr_t currentFloor() noexcept {
    const PyThreadState* state = interp::currentThreadState();
    if (state == mainThread.state && interp::threadId(state) == mainThread.id) return mainThread.floor;
    return floor();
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
    return here >= stack::currentFloor() || stack::roomBelowFloor(here);
}

}  // namespace modkit
