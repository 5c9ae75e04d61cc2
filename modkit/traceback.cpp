// Traceback entries made from a cached empty code object per (function, line).
#include "modkit/traceback.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "modkit/interp/errors.h"
#include "modkit/interp/frames.h"
#include "modkit/state.h"

namespace modkit {

namespace {

struct Site {
    const char* qualname = nullptr;  // one static string per function, compared by address; null: a free slot
    int line = 0;
    Kept code;
};

/// The code objects of the entries made so far, by (function, line): an
/// open-addressed table grown without exceptions, as memory may be what ran
/// out. Code objects live for the process: error paths in loops must not
/// grow memory.
class SiteTable {
public:
    /// The slot of (qualname, line), claimed if new; null when the table cannot grow.
    Site* find(const char* qualname, int line) noexcept {
        if ((used_ + 1) * 2 > capacity_ && !grow()) return nullptr;
        Site* s = probe(sites_, capacity_, qualname, line);
        if (!s->qualname) {
            s->qualname = qualname;
            s->line = line;
            ++used_;
        }
        return s;
    }

private:
    static std::size_t hash(const char* qualname, int line) noexcept {
        return (reinterpret_cast<std::uintptr_t>(qualname) >> 3) ^ (static_cast<std::size_t>(line) * 0x9E3779B97F4A7C15ull);
    }

    static Site* probe(Site* sites, std::size_t capacity, const char* qualname, int line) noexcept {
        for (std::size_t i = hash(qualname, line) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
            Site& s = sites[i];
            if (!s.qualname || (s.qualname == qualname && s.line == line)) return &s;
        }
    }

    bool grow() noexcept {
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
        // malloc, not new: the runtime's nothrow new throws inside, and its
        // first throw needs per-thread storage the loader may fail to allocate.
        Site* sites = static_cast<Site*>(std::malloc(capacity * sizeof(Site)));
        if (!sites) return false;
        for (std::size_t i = 0; i < capacity; ++i) new (&sites[i]) Site();
        for (std::size_t i = 0; i < capacity_; ++i) {
            Site& old = sites_[i];
            if (!old.qualname) continue;
            Site* s = probe(sites, capacity, old.qualname, old.line);
            s->qualname = old.qualname;
            s->line = old.line;
            s->code.keep(Ref::borrow(old.code));
            old.code.keep(Ref());
        }
        std::free(sites_);  // every Site in it is empty now: nothing to destroy
        sites_ = sites;
        capacity_ = capacity;
        return true;
    }

    Site* sites_ = nullptr;
    std::size_t capacity_ = 0;  // a power of two
    std::size_t used_ = 0;
};

/// The code object naming `qualname` at `line`; null when it cannot be made
/// (the caller then adds no entry). Only a site seen for the first time
/// makes anything, and only then is the exception being reported set aside.
Borrowed codeFor(const char* qualname, int line) noexcept {
    static SiteTable sites;
    Site* site = sites.find(qualname, line);
    if (!site) return nullptr;
    if (!site->code) {
        interp::SavedError pending;  // a failure to make the entry leaves the exception as it was
        site->code.keep(Ref::steal(interp::entryCode(moduleInfo().source, qualname, line)));
    }
    return site->code.get();
}

}  // namespace

const char* Entry::text() const noexcept {
    if (text_) return text_;
    // The module's dotted name, then each name of the qualified one without its "<locals>" step.
    static const char kLocals[] = ".<locals>";
    const char* dotted = moduleInfo().dotted;
    const std::size_t prefix = std::strlen(dotted);
    char* out = static_cast<char*>(std::malloc(prefix + 1 + std::strlen(qualname_) + 1));  // kept for the process
    if (!out) return nullptr;
    std::memcpy(out, dotted, prefix);
    char* end = out + prefix;
    *end++ = '.';
    for (const char* q = qualname_; *q;) {
        if (std::strncmp(q, kLocals, sizeof kLocals - 1) == 0) {
            q += sizeof kLocals - 1;
        } else {
            *end++ = *q++;
        }
    }
    *end = '\0';
    text_ = out;
    return text_;
}

void addTraceback(const Entry& entry, int line) noexcept {
    Borrowed globals = moduleDict();
    if (!globals) return;
    if (!entry.lastCode_ || entry.lastLine_ != line) {
        // No room to name the entry: the exception goes on without it.
        const char* text = entry.text();
        Borrowed code = text ? codeFor(text, line) : nullptr;
        if (!code) return;
        entry.lastLine_ = line;
        entry.lastCode_ = code;
    }
    interp::addTracebackEntry(entry.lastCode_, globals, line);
}

void addTraceback(const char* qualname, int line) noexcept {
    Borrowed globals = moduleDict();
    if (!globals) return;
    if (Borrowed code = codeFor(qualname, line)) interp::addTracebackEntry(code, globals, line);
}

}  // namespace modkit
