// Matching of positional and keyword arguments to parameters.
#include "modkit/args.h"

namespace modkit {

namespace {

bool isParam(const Name& param, Borrowed key) {
    if (param.get() == key) return true;
    if (PyString_Check(key)) {
        return PyString_GET_SIZE(key) == PyString_GET_SIZE(param.get()) &&
               _PyString_Eq(param.get(), key);
    }
    // Unicode names match by value; a failed comparison matches nothing.
    int cmp = PyUnicode_Compare(key, param.get());
    if (cmp == -1 && PyErr_Occurred()) PyErr_Clear();
    return cmp == 0;
}

/// A keyword's name for a message: the bytes of a str, UTF-8 of a unicode.
Ref keywordText(Borrowed key) {
    if (PyString_Check(key)) return Ref::borrow(key);
    return Ref::steal(PyUnicode_AsUTF8String(key));
}

/// Reports the first keyword that no parameter after the positional ones took.
bool rejectLeftover(const char* function, std::size_t count, const Parameters& params, Py_ssize_t given,
                    PyObject* kw) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) {
        if (!PyString_Check(key) && !PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            return false;
        }
        bool later = false, earlier = false;
        for (std::size_t i = 0; i < count && !later && !earlier; ++i) {
            if (!isParam(params[i], key)) continue;
            (static_cast<Py_ssize_t>(i) < given ? earlier : later) = true;
        }
        if (later) continue;
        Ref text = keywordText(key);
        if (!text) return false;
        if (earlier) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%s'", function,
                         PyString_AS_STRING(text.get()));
        } else {
            PyErr_Format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%.200s'", function,
                         PyString_AS_STRING(text.get()));
        }
        return false;
    }
    return true;
}

}  // namespace

void raiseArgumentCount(const char* function, bool exact, std::size_t required, std::size_t count,
                        Py_ssize_t given) {
    const bool tooFew = given < static_cast<Py_ssize_t>(required);
    const char* bound = exact ? "exactly" : tooFew ? "at least" : "at most";
    Py_ssize_t expected = static_cast<Py_ssize_t>(tooFew ? required : count);
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function,
                 bound, expected, expected == 1 ? "" : "s", given);
}

bool Parameters::match(PyObject* args, PyObject* kw, Borrowed* values) const {
    const char* function = function_;
    const std::size_t required = required_, count = count_;
    const Parameters& params = *this;
    const bool exact = required == count;
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    const bool countOk = given <= static_cast<Py_ssize_t>(count) &&
                         (kw || given >= static_cast<Py_ssize_t>(required));
    if (!countOk) {
        raiseArgumentCount(function, exact, required, count, given);
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) values[i] = PyTuple_GET_ITEM(args, i);
    if (!kw) return true;
    Py_ssize_t left = PyDict_Size(kw);
    for (std::size_t i = static_cast<std::size_t>(given); i < count; ++i) {
        if (i >= required && left <= 0) break;
        Borrowed value = PyDict_GetItem(kw, params[i].get());
        if (value) {
            values[i] = value;
            --left;
        } else if (i < required) {
            // The missing parameter's index is reported as the number given.
            raiseArgumentCount(function, exact, required, count, static_cast<Py_ssize_t>(i));
            return false;
        }
    }
    return left <= 0 || rejectLeftover(function, count, params, given, kw);
}

Borrowed singleArgument(const char* function, PyObject* args, PyObject* kw) {
    if (kw && PyDict_Size(kw) != 0) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", function);
        return nullptr;
    }
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given != 1) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", function, given);
        return nullptr;
    }
    return PyTuple_GET_ITEM(args, 0);
}

}  // namespace modkit
