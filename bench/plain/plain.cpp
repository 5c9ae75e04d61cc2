// Interned names, module-global lookup and unpacking for the plain baseline.
#include "bench/plain/plain.h"

namespace plain {

Ints ints;
PyObject* moduleDict = nullptr;
PyObject* builtinsDict = nullptr;

bool Interned::internAll() {
    for (Interned* n = first_; n; n = n->next_) {
        if (!n->obj_) n->obj_ = internFromString(n->text_);
        if (!n->obj_) return false;
    }
    return true;
}

Ref global(const Interned& name) {
    Borrowed v = PyDict_GetItem(moduleDict, name.get());
    if (!v) v = PyDict_GetItem(builtinsDict, name.get());
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name.text());
        return Ref();
    }
    return Ref::borrow(v);
}

void addTraceback(Entry& entry) {
    if (!entry.code) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        entry.code = reinterpret_cast<PyObject*>(PyCode_NewEmpty("bench/plain", entry.name, entry.line));
        PyErr_Restore(type, value, traceback);
        if (!entry.code) return;
    }
    PyFrameObject* frame = entryFrame(entry.code, moduleDict, entry.line);
    if (!frame) return;
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
}

Ref itemAt(Borrowed o, Py_ssize_t i) {
    PySequenceMethods* sequence = Py_TYPE(o)->tp_as_sequence;
    if (sequence && sequence->sq_item) return Ref::steal(PySequence_GetItem(o, i));
    Ref index = Ref::steal(intFromSsize(i));
    return index ? item(o, index.get()) : Ref();
}

int setItemAt(Borrowed o, Py_ssize_t i, Borrowed value) {
    PySequenceMethods* sequence = Py_TYPE(o)->tp_as_sequence;
    if (sequence && sequence->sq_ass_item) return PySequence_SetItem(o, i, value);
    Ref index = Ref::steal(intFromSsize(i));
    return index ? PyObject_SetItem(o, index.get(), value) : -1;
}

namespace {

bool unpackIterated(Borrowed pair, Ref& a, Ref& b) {
    Ref it = Ref::steal(PyObject_GetIter(pair));
    if (!it) return false;
    Ref* out[2] = {&a, &b};
    for (Py_ssize_t i = 0; i < 2; ++i) {
        *out[i] = Ref::steal(PyIter_Next(it.get()));
        if (*out[i]) continue;
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
        }
        return false;
    }
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    return !PyErr_Occurred();
}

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

}  // namespace

bool matchGeneral(const char* function, Py_ssize_t required, Py_ssize_t total, char* const* names,
                  PyObject** keys, PyObject* args, PyObject* kw, PyObject** out) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n > total) {
        countError(function, required, total, n);
        return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    Py_ssize_t left = kw ? PyDict_Size(kw) : 0;
    if (left == 0) {
        if (n >= required) return true;
        countError(function, required, total, n);
        return false;
    }
    for (Py_ssize_t i = 0; i < total; ++i) {
        if (!keys[i] && !(keys[i] = internFromString(names[i]))) return false;
    }
    for (Py_ssize_t i = n; i < total; ++i) {
        PyObject* value = left > 0 ? PyDict_GetItem(kw, keys[i]) : nullptr;
        if (value) {
            out[i] = value;
            --left;
        } else if (i < required) {
            countError(function, required, total, i);
            return false;
        }
    }
    if (left == 0) return true;
    // A keyword that names no parameter still open: the first in dict order is reported.
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) {
        if (!isText(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            return false;
        }
        Py_ssize_t j = 0;
        for (; j < total; ++j) {
            const int same = PyObject_RichCompareBool(key, keys[j], Py_EQ);
            if (same < 0) return false;
            if (same) break;
        }
        if (j < n) {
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

bool unpack2(Borrowed pair, Ref& a, Ref& b) {
    if (!PyTuple_CheckExact(pair) && !PyList_CheckExact(pair)) return unpackIterated(pair, a, b);
    const Py_ssize_t n = Py_SIZE(pair);
    if (n != 2) {
        if (n > 2) PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        else PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
        return false;
    }
    a = Ref::borrow(PySequence_Fast_GET_ITEM(pair, 0));
    b = Ref::borrow(PySequence_Fast_GET_ITEM(pair, 1));
    return true;
}

}  // namespace plain
