// The floor of the current thread's C stack, worked out once per thread from
// the bounds the thread library reports.
#include "modkit/stack.h"

#include "modkit/interp/errors.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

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

/// What a thread's check needs of its stack, worked out at its first check.
struct ThreadStack {
    bool known = false;
    std::uintptr_t low = 0;
    std::uintptr_t floor = 0;
};

ThreadStack mainRecord;
pthread_key_t recordKey;
bool haveKey = false;

void freeRecord(void* record) { std::free(record); }

/// The current thread's record, made and kept at its first check; `scratch`
/// (worked out afresh for this check alone) when it cannot be kept.
ThreadStack* currentRecord(ThreadStack& scratch) noexcept {
    if (haveKey) {
        if (void* found = pthread_getspecific(recordKey)) return static_cast<ThreadStack*>(found);
    }
    if (isMainThread()) return &mainRecord;
    if (!haveKey) return &scratch;
    // malloc, not new: the runtime's nothrow new throws inside, and its first
    // throw needs per-thread storage the loader may fail to allocate.
    void* memory = std::malloc(sizeof(ThreadStack));
    ThreadStack* record = memory ? new (memory) ThreadStack : nullptr;
    if (record && pthread_setspecific(recordKey, record) == 0) return record;
    std::free(memory);
    return &scratch;
}

}  // namespace

MainThread mainThread;

void prepareThread() noexcept {
    if (!haveKey) haveKey = pthread_key_create(&recordKey, freeRecord) == 0;
}

bool roomOffMainRange(std::uintptr_t here) noexcept {
    ThreadStack scratch;
    ThreadStack* record = currentRecord(scratch);
    if (!record->known) {
        const Bounds bounds = reportedBounds();
        record->known = true;
        record->low = bounds.low;
        record->floor = floorOf(bounds);
        if (record == &mainRecord && bounds.low) mainThread = {record->floor, bounds.high - record->floor};
    }
    // A frame below the stack's low end runs on a stack of someone else's
    // making (a coroutine's, say), whose bounds are not known here.
    if (here >= record->floor || here < record->low) return true;
    PyErr_SetString(interp::recursionError(), "maximum recursion depth exceeded");
    return false;
}

}  // namespace stack

}  // namespace modkit
