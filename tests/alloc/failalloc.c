/* Preloaded into the interpreter (LD_PRELOAD) to make its allocations fail on
 * demand. It stands in for the interpreter's allocation entry points and for
 * the C heap's; libpython and the extension modules reach them through the
 * PLT, so the interpreter's own allocations are seen along with ours.
 *
 * Once armed with n, the n-th allocation made afterwards returns null (in
 * sticky mode the n-th and every later one), until disarmed. An allocation
 * made inside another one (pymalloc asking the C heap for a large block) is
 * not counted: each failure point is one request someone made.
 *
 * While tracking, every block handed out is remembered until it is freed, so
 * that what a call leaves allocated can be counted afterwards.
 *
 * The control functions are plain C; the harness's extension module looks
 * them up in the process (they are only there when this library is loaded). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* glibc's own entry points: the C heap without going through us, and without
 * the dlsym that would itself allocate. */
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);

/* ------------------------------------------------------------------------ */
/* Failure schedule                                                          */
/* ------------------------------------------------------------------------ */

static int armed;
static int sticky;
static long fail_at;
static long seen;   /* allocations counted since armed */
static long failed; /* of those, how many were refused */

/* Inside one of our wrappers: the allocations the real function makes are
 * its own business. Initial-exec: reading it must not allocate. */
static __thread int depth __attribute__((tls_model("initial-exec")));

static int refuse(void) {
    if (!armed || depth) return 0;
    ++seen;
    if (seen == fail_at || (sticky && seen > fail_at)) {
        ++failed;
        return 1;
    }
    return 0;
}

EXPORT void failalloc_arm(long n, int is_sticky) {
    seen = 0;
    failed = 0;
    fail_at = n;
    sticky = is_sticky;
    armed = 1;
}

/* Returns the number of allocations counted while armed. */
EXPORT long failalloc_disarm(void) {
    armed = 0;
    return seen;
}

EXPORT long failalloc_failed(void) { return failed; }

/* ------------------------------------------------------------------------ */
/* Live blocks                                                               */
/* ------------------------------------------------------------------------ */

/* Open addressing over a static table: no allocation of its own. A full table
 * is reported rather than grown. */
#define SLOTS (1u << 17)
#define TOMBSTONE ((void *)1)
static void *table[SLOTS];
static long live;
static long used; /* live entries and tombstones */
static int tracking;
static int overflowed;

static size_t slot_of(const void *p) {
    uintptr_t h = (uintptr_t)p;
    h ^= h >> 17;
    h *= (uintptr_t)0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 7) & (SLOTS - 1);
}

static void remember(void *p) {
    if (!tracking || !p) return;
    if (used >= (long)(SLOTS / 2)) {
        overflowed = 1;
        return;
    }
    size_t i = slot_of(p);
    while (table[i] && table[i] != TOMBSTONE) i = (i + 1) & (SLOTS - 1);
    if (!table[i]) ++used;
    table[i] = p;
    ++live;
}

/* Forgets p; returns whether it was remembered. */
static int forget(void *p) {
    if (!live || !p) return 0;
    size_t i = slot_of(p);
    while (table[i]) {
        if (table[i] == p) {
            table[i] = TOMBSTONE;
            --live;
            return 1;
        }
        i = (i + 1) & (SLOTS - 1);
    }
    return 0;
}

/* Starts (on != 0: with an empty table) or stops remembering new blocks. */
EXPORT void failalloc_track(int on) {
    if (on) {
        memset(table, 0, sizeof table);
        live = used = 0;
        overflowed = 0;
    }
    tracking = on;
}

/* Blocks handed out while tracking and not freed since; -1 if there were more
 * than the table holds. */
EXPORT long failalloc_live(void) { return overflowed ? -1 : live; }

/* ------------------------------------------------------------------------ */
/* The interposed functions                                                  */
/* ------------------------------------------------------------------------ */

/* A realloc result is ours to watch when the block it replaces was, or when
 * it is a fresh block: growing something made before tracking is not a new
 * allocation. */
static void moved(void *old, void *p, size_t size) {
    int was = forget(old);
    if (p && (was || !old)) remember(p);
    else if (!p && was && size) remember(old); /* a failed realloc keeps the old block */
}

EXPORT void *malloc(size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return NULL;
    }
    void *p = __libc_malloc(size);
    if (!depth) remember(p);
    return p;
}

EXPORT void *calloc(size_t count, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return NULL;
    }
    void *p = __libc_calloc(count, size);
    if (!depth) remember(p);
    return p;
}

EXPORT void *realloc(void *old, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return NULL;
    }
    void *p = __libc_realloc(old, size);
    if (!depth) moved(old, p, size);
    return p;
}

EXPORT void free(void *p) {
    if (!depth) forget(p);
    __libc_free(p);
}

/* The interpreter's functions, found after us in the lookup order. */
static void *next(const char *name) {
    ++depth; /* dlsym may allocate */
    void *f = dlsym(RTLD_NEXT, name);
    --depth;
    if (!f) {
        static const char msg[] = "failalloc: an interpreter allocation function is missing\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        abort();
    }
    return f;
}

#define RESOLVED(var, name)                     \
    static __typeof__(&name) var;               \
    if (!var) var = (__typeof__(&name))next(#name)

void *PyObject_Malloc(size_t size);
void *PyObject_Calloc(size_t count, size_t size);
void *PyObject_Realloc(void *old, size_t size);
void PyObject_Free(void *p);
void *PyMem_Malloc(size_t size);
void *PyMem_Calloc(size_t count, size_t size);
void *PyMem_Realloc(void *old, size_t size);
void PyMem_Free(void *p);

#define MALLOC_LIKE(fn)                  \
    void *fn(size_t size) {              \
        RESOLVED(real, fn);              \
        if (refuse()) return NULL;       \
        ++depth;                         \
        void *p = real(size);            \
        --depth;                         \
        if (!depth) remember(p);         \
        return p;                        \
    }
#define CALLOC_LIKE(fn)                          \
    void *fn(size_t count, size_t size) {        \
        RESOLVED(real, fn);                      \
        if (refuse()) return NULL;               \
        ++depth;                                 \
        void *p = real(count, size);             \
        --depth;                                 \
        if (!depth) remember(p);                 \
        return p;                                \
    }
#define REALLOC_LIKE(fn)                         \
    void *fn(void *old, size_t size) {           \
        RESOLVED(real, fn);                      \
        if (refuse()) return NULL;               \
        ++depth;                                 \
        void *p = real(old, size);               \
        --depth;                                 \
        if (!depth) moved(old, p, size);         \
        return p;                                \
    }
#define FREE_LIKE(fn)                            \
    void fn(void *p) {                           \
        RESOLVED(real, fn);                      \
        if (!depth) forget(p);                   \
        ++depth;                                 \
        real(p);                                 \
        --depth;                                 \
    }

/* Python 2.7 has no PyMem_Calloc or PyObject_Calloc; wrapping them there does
 * no harm as long as nobody calls them. */
EXPORT MALLOC_LIKE(PyObject_Malloc)
EXPORT CALLOC_LIKE(PyObject_Calloc)
EXPORT REALLOC_LIKE(PyObject_Realloc)
EXPORT FREE_LIKE(PyObject_Free)
EXPORT MALLOC_LIKE(PyMem_Malloc)
EXPORT CALLOC_LIKE(PyMem_Calloc)
EXPORT REALLOC_LIKE(PyMem_Realloc)
EXPORT FREE_LIKE(PyMem_Free)

/* ------------------------------------------------------------------------ */
/* Crash report                                                              */
/* ------------------------------------------------------------------------ */

/* On a fatal signal: the native frames from the faulting instruction out, one
 * line each ("failalloc-frame <object> <offset in it> <nearest symbol>"), for
 * the harness to name with addr2line. Then whatever handled the signal before
 * (faulthandler's Python traceback) runs, and the default action ends the
 * process. Nothing here allocates. */

/* SIGALRM: the harness's timer ending a call that hangs; where it was is worth a report too. */
static const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
#define FATAL_COUNT (sizeof fatal_signals / sizeof fatal_signals[0])
static struct sigaction previous[FATAL_COUNT];

static void put(const char *s) {
    size_t n = strlen(s);
    while (n) {
        ssize_t w = write(2, s, n);
        if (w <= 0) return;
        s += w;
        n -= (size_t)w;
    }
}

static void put_hex(uintptr_t v) {
    char buf[2 + 2 * sizeof v + 1];
    int i = (int)sizeof buf - 1;
    buf[i] = '\0';
    do {
        buf[--i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v && i > 2);
    buf[--i] = 'x';
    buf[--i] = '0';
    put(buf + i);
}

static void put_long(long v) {
    char buf[24];
    int i = (int)sizeof buf - 1;
    buf[i] = '\0';
    unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
    do {
        buf[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) buf[--i] = '-';
    put(buf + i);
}

static void on_fatal(int sig, siginfo_t *info, void *context) {
    armed = 0;
    ++depth;
    void *frames[64];
    int count = backtrace(frames, 64);
    int first = 0;
#if defined(__x86_64__)
    /* Frames above the faulting instruction are this handler and the kernel's
     * return trampoline. */
    uintptr_t pc = (uintptr_t)((ucontext_t *)context)->uc_mcontext.gregs[REG_RIP];
    for (int i = 0; i < count; ++i) {
        if ((uintptr_t)frames[i] == pc) {
            first = i;
            break;
        }
    }
#else
    (void)context;
#endif
    put("failalloc: fatal signal ");
    put_long(sig);
    put(" after ");
    put_long(seen);
    put(" counted allocations\n");
    for (int i = first; i < count; ++i) {
        Dl_info where;
        /* A return address points after its call: name the call itself. */
        uintptr_t addr = (uintptr_t)frames[i] - (i > first ? 1 : 0);
        put("failalloc-frame ");
        if (dladdr((void *)addr, &where) && where.dli_fname) {
            put(where.dli_fname[0] ? where.dli_fname : "?");
            put(" ");
            put_hex(addr - (uintptr_t)where.dli_fbase);
            put(" ");
            put(where.dli_sname ? where.dli_sname : "?");
        } else {
            put("? ");
            put_hex(addr);
            put(" ?");
        }
        put("\n");
    }
    for (size_t i = 0; i < FATAL_COUNT; ++i) {
        if (fatal_signals[i] == sig) sigaction(sig, &previous[i], NULL);
    }
    --depth;
    /* A fault repeats when the handler returns; a raised signal is raised again. */
    if (sig == SIGABRT || sig == SIGALRM || info->si_code <= 0) raise(sig);
}

/* Installs the report for the fatal signals, in front of their handlers. */
EXPORT void failalloc_report_crashes(void) {
    void *warm[2];
    backtrace(warm, 2); /* loads the unwinder now, while allocating is safe */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fatal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < FATAL_COUNT; ++i) sigaction(fatal_signals[i], &action, &previous[i]);
}
