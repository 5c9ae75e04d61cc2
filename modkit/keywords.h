// Keyword arguments kept alive for the length of a call.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// For f(**d) the interpreter hands a built-in function the caller's very
/// dict, and parsed arguments are borrowed from it: a callback that clears d
/// would free them while the function still uses them. A hold takes its own
/// references to the values before the parse, where no Python code can reach
/// them, and makes sure the dict that is parsed cannot change during the
/// parse: every value matched stays held until the call returns.
///
/// When every key is an exact str or unicode, comparing keys with the (ASCII)
/// parameter names runs no Python code: the dict itself is parsed, so its
/// iteration order still decides which bad keyword is reported. Other keys can
/// run code while they are compared (a str subclass's __eq__, say), and that
/// code can find the dict through the collector and empty or refill it: those
/// calls parse a private copy instead, one that the collector does not list.
class KeywordHold {
public:
    KeywordHold() noexcept = default;
    KeywordHold(const KeywordHold&) = delete;
    KeywordHold& operator=(const KeywordHold&) = delete;
    ~KeywordHold() {
        for (Py_ssize_t i = 0; i < count_; ++i) Ref::adopt(values_[i]);
    }

    /// The dict the function should parse: `kw` itself, or a copy; null with
    /// the error set when the hold cannot be made. `kw` may be null.
    PyObject* take(PyObject* kw) { return kw ? takeDict(kw) : nullptr; }

private:
    PyObject* takeDict(PyObject* kw);
    bool holdValues(PyObject* kw);

    // A few values are held in place, with no allocation: calls pass few keywords.
    static constexpr Py_ssize_t kInline = 8;
    PyObject* values_[kInline];  // owned, the first count_ of them
    Py_ssize_t count_ = 0;
    Ref held_;  // a tuple of kw's values when there are more, or the copy parsed in place of kw
};

/// `run(keywords)` for a call with keywords `kw`, their values held until it
/// returns; null with the error set when the hold cannot be made. Out of line:
/// calls without keywords make no hold at all.
template <class Run>
[[gnu::noinline]] PyObject* withHeldKeywords(PyObject* kw, Run&& run) {
    KeywordHold hold;
    PyObject* keywords = hold.take(kw);
    if (!keywords) return nullptr;
    return run(keywords);
}

}  // namespace modkit
