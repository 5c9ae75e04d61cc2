// The floor of the current thread's C stack, worked out once per thread from
// the bounds the thread library reports.
#include "modkit/stack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace modkit {

namespace stack {

namespace {

// What is kept free below the floor: the frames of the level that finds the
// floor reached, its error unwinding through the interpreter and whatever
// handlers and finalisers run on the way. Instrumented builds use several
// times the stack per frame of ours.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kMargin = 128 * 1024;
#else
constexpr std::uintptr_t kMargin = 64 * 1024;
#endif

// An unlimited main-thread stack is reported as the whole gap down to the
// next mapping, which later mappings may take: only this much is relied on.
constexpr std::uintptr_t kDeepestTrusted = std::uintptr_t(1) << 30;

// Below a growing main-thread stack the kernel keeps a gap it never grows
// into (256 pages by default).
constexpr std::uintptr_t kGuardGap = 1024 * 1024;

struct Bounds {
    std::uintptr_t low = 0;  // 0: not known
    std::uintptr_t high = 0;
};

/// The current thread's stack as the thread library reports it (for the main
/// thread glibc derives it from the stack rlimit), or {0, 0}.
Bounds reportedBounds() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
    void* addr = nullptr;
    std::size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (got != 0 || !addr || size == 0) return {};
    const auto low = reinterpret_cast<std::uintptr_t>(addr);
    return {low, low + size};
}

bool isMainThread() noexcept { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

bool mainThreadUnlimited() noexcept {
    if (!isMainThread()) return false;
    rlimit limit;
    return getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

/// The floor of a stack with these bounds; 0 (no floor) when they are unknown.
std::uintptr_t floorOf(Bounds b) noexcept {
    if (!b.low) return 0;
    std::uintptr_t size = b.high - b.low;
    if (mainThreadUnlimited()) size = std::min(size > kGuardGap ? size - kGuardGap : 0, kDeepestTrusted);
    // A small stack keeps most of itself for work: a thread made with a tiny
    // stack could otherwise never call us at all.
    const std::uintptr_t margin = std::min(kMargin, size / 4);
    return b.high - size + margin;
}

struct ThreadStack {
    bool known = false;
    std::uintptr_t low = 0;
};

}  // namespace

MainThread mainThread;

namespace {
thread_local ThreadStack thread;
}  // namespace

void prepareThread() noexcept {
    // Taking the addresses makes the loader allocate this thread's block.
    ThreadStack* volatile record = &thread;
    std::uintptr_t* volatile value = &floor();
    static_cast<void>(record);
    static_cast<void>(value);
}

bool roomBelowFloor(std::uintptr_t here) noexcept {
    if (!thread.known) {
        const Bounds bounds = reportedBounds();
        thread.known = true;
        thread.low = bounds.low;
        floor() = floorOf(bounds);
        if (isMainThread() && bounds.low) mainThread = {floor(), bounds.high - floor()};
        if (here >= floor()) return true;
    }
    // A frame below the stack's low end runs on a stack of someone else's
    // making (a coroutine's, say), whose bounds are not known here.
    if (here < thread.low) return true;
    PyErr_SetString(PyExc_RuntimeError, "maximum recursion depth exceeded");
    return false;
}

}  // namespace stack

}  // namespace modkit
