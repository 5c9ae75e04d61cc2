// Traceback entries made from a cached empty code object per (function, line).
#include "modkit/traceback.h"

#include <frameobject.h>

#include <unordered_map>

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
Borrowed codeFor(const char* qualname, int line) {
    static std::unordered_map<SiteKey, PyObject*, SiteHash> cache;
    SiteKey key{qualname, line};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    PyCodeObject* code = PyCode_NewEmpty(moduleInfo().source, qualname, line);
    if (!code) return nullptr;
    cache.emplace(key, reinterpret_cast<PyObject*>(code));
    return reinterpret_cast<PyObject*>(code);
}

}  // namespace

void addTraceback(const char* qualname, int line) {
    Borrowed globals = moduleDict();
    if (!globals) return;
    // Making the entry must not replace the exception being reported.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    Borrowed code = codeFor(qualname, line);
    Ref frame;
    if (code) {
        frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(
            PyThreadState_GET(), reinterpret_cast<PyCodeObject*>(code), globals, nullptr)));
    }
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
    if (!frame) return;
    reinterpret_cast<PyFrameObject*>(frame.get())->f_lineno = line;
    PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace modkit
