// Traceback entries made from a cached empty code object per (function, line).
#include "modkit/traceback.h"

#include <new>
#include <unordered_map>

#include "modkit/interp/errors.h"
#include "modkit/interp/frames.h"
#include "modkit/module.h"

namespace modkit {

namespace {

struct SiteKey {
    const char* qualname;  // one static string per function: compared by address
    int line;
    bool operator==(const SiteKey& o) const noexcept { return qualname == o.qualname && line == o.line; }
};

struct SiteHash {
    size_t operator()(const SiteKey& k) const noexcept {
        return std::hash<const void*>()(k.qualname) ^ (static_cast<size_t>(k.line) * 0x9E3779B97F4A7C15ull);
    }
};

/// Code objects live for the process: error paths in loops must not grow memory.
/// Null when it cannot be made (the caller then adds no entry).
Borrowed codeFor(const char* qualname, int line) noexcept {
    static std::unordered_map<SiteKey, Kept, SiteHash> cache;
    try {
        Kept& code = cache[SiteKey{qualname, line}];
        if (!code) {
            code.keep(Ref::steal(interp::entryCode(moduleInfo().source, qualname, line)));
        }
        return code.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

const char* Entry::text() const {
    if (text_.empty()) {
        text_ = moduleInfo().dotted;
        const std::string name = qualname_;
        const std::string locals = "<locals>.";
        std::size_t start = 0;
        for (std::size_t at; (at = name.find(locals, start)) != std::string::npos; start = at + locals.size()) {
            text_ += "." + name.substr(start, at - start - 1);
        }
        text_ += "." + name.substr(start);
    }
    return text_.c_str();
}

void addTraceback(const Entry& entry, int line) noexcept {
    try {
        addTraceback(entry.text(), line);
    } catch (const std::bad_alloc&) {
        // No room to name the entry: the exception goes on without it.
    }
}

void addTraceback(const char* qualname, int line) noexcept {
    Borrowed globals = moduleDict();
    if (!globals) return;
    Borrowed code;
    {
        interp::SavedError pending;  // a failure to make the entry leaves the exception as it was
        code = codeFor(qualname, line);
    }
    if (code) interp::addTracebackEntry(code, globals, line);
}

}  // namespace modkit
