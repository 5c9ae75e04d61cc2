// Matching a call's arguments to a function's parameters for the plain
// baseline, with our modules' messages: one algorithm over the keywords as
// the entry point gets them (a dict on 2.7, names and values on 3).
#include "bench/plain/plain.h"

namespace plain {

namespace {

#if PY_MAJOR_VERSION >= 3
/// Whether `key` is the parameter name `param` (an interned str): by
/// identity, else by string equality, which runs no Python code.
bool sameName(PyObject* key, PyObject* param) {
    if (key == param) return true;
    if (!PyUnicode_Check(key) || PyUnicode_GET_LENGTH(key) != PyUnicode_GET_LENGTH(param)) return false;
    return PyUnicode_Compare(key, param) == 0;
}

/// A fast call's keywords: the names in their tuple, the values after the
/// positional arguments, in the order the caller gave them.
class Keywords {
public:
    explicit Keywords(const CallArgs& args) : names_(args.kwnames), values_(args.stack + args.count) {}

    Py_ssize_t size() const { return names_ ? PyTuple_GET_SIZE(names_) : 0; }

    /// The value given for `param`, borrowed, or null: the names compiled
    /// into a call are interned, so identity is tried on every name first.
    PyObject* find(PyObject* param) const {
        const Py_ssize_t n = size();
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (PyTuple_GET_ITEM(names_, i) == param) return values_[i];
        }
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (sameName(PyTuple_GET_ITEM(names_, i), param)) return values_[i];
        }
        return nullptr;
    }

    /// The next name in call order (false past the last).
    bool next(Py_ssize_t& pos, PyObject*& key) const {
        if (pos >= size()) return false;
        key = PyTuple_GET_ITEM(names_, pos++);
        return true;
    }

    /// 1 when `key` names `param`, 0 when not.
    static int same(PyObject* key, PyObject* param) { return sameName(key, param); }

private:
    PyObject* names_;
    PyObject* const* values_;
};
#else
/// A call's keyword dict (or none).
class Keywords {
public:
    explicit Keywords(const CallArgs& args) : kw_(args.kw) {}

    Py_ssize_t size() const { return kw_ ? PyDict_Size(kw_) : 0; }
    PyObject* find(PyObject* param) const { return PyDict_GetItem(kw_, param); }

    /// The next key in dict order (false past the last).
    bool next(Py_ssize_t& pos, PyObject*& key) const {
        PyObject* value;
        return PyDict_Next(kw_, &pos, &key, &value);
    }

    /// 1 when `key` names `param`, 0 when not, -1 on an error (set).
    static int same(PyObject* key, PyObject* param) { return PyObject_RichCompareBool(key, param, Py_EQ); }

private:
    PyObject* kw_;
};
#endif

/// "f() takes exactly 2 positional arguments (1 given)" and its kin.
void countError(const char* function, Py_ssize_t required, Py_ssize_t total, Py_ssize_t given) {
    const bool few = given < required;
    const Py_ssize_t expected = few ? required : total;
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function,
                 required == total ? "exactly" : few ? "at least" : "at most", expected, expected == 1 ? "" : "s",
                 given);
}

bool isText(Borrowed key) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_Check(key);
#else
    return PyString_Check(key) || PyUnicode_Check(key);
#endif
}

/// A keyword's text for a message (UTF-8; 2.7's unicode names encoded for it).
Ref keyText(Borrowed key) {
#if PY_MAJOR_VERSION >= 3
    return Ref::steal(PyUnicode_AsUTF8String(key));
#else
    if (PyUnicode_Check(key)) return Ref::steal(PyUnicode_AsUTF8String(key));
    return Ref::borrow(key);
#endif
}

void keywordError(const char* format, const char* function, Borrowed key) {
    Ref text = keyText(key);
    if (text) PyErr_Format(PyExc_TypeError, format, function, PyBytes_AS_STRING(text.get()));
}

/// Reports the first keyword, in the caller's order, that names no parameter
/// still open; true when there is none.
bool rejectLeftover(const char* function, Py_ssize_t given, Py_ssize_t total, PyObject* const* keys,
                    const Keywords& kw) {
    Py_ssize_t pos = 0;
    PyObject* key;
    while (kw.next(pos, key)) {
        if (!isText(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            return false;
        }
        Py_ssize_t j = 0;
        for (; j < total; ++j) {
            const int same = Keywords::same(key, keys[j]);
            if (same < 0) return false;
            if (same) break;
        }
        if (j < given) {
            keywordError("%s() got multiple values for keyword argument '%s'", function, key);
            return false;
        }
        if (j == total) {
            keywordError("%.200s() got an unexpected keyword argument '%.200s'", function, key);
            return false;
        }
    }
    return true;
}

}  // namespace

bool matchGeneral(const char* function, Py_ssize_t required, Py_ssize_t total, char* const* names,
                  PyObject** keys, const CallArgs& args, PyObject** out) {
    const Py_ssize_t n = args.positionalCount();
    if (n > total) {
        countError(function, required, total, n);
        return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = args.positional(i);
    const Keywords kw(args);
    Py_ssize_t left = kw.size();
    if (left == 0) {
        if (n >= required) return true;
        countError(function, required, total, n);
        return false;
    }
    for (Py_ssize_t i = 0; i < total; ++i) {
        if (!keys[i] && !(keys[i] = internFromString(names[i]))) return false;
    }
    for (Py_ssize_t i = n; i < total; ++i) {
        PyObject* value = left > 0 ? kw.find(keys[i]) : nullptr;
        if (value) {
            out[i] = value;
            --left;
        } else if (i < required) {
            countError(function, required, total, i);
            return false;
        }
    }
    return left == 0 || rejectLeftover(function, n, total, keys, kw);
}

}  // namespace plain
