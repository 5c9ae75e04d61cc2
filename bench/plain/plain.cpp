// Interned names, module-global lookup, traceback entries and unpacking for
// the plain baseline.
#include "bench/plain/plain.h"

namespace plain {

// Backs the baseline's function bodies with state filled once at import and helpers that run
// against it. The interned names and both dicts must be set before the first global lookup, and
// the traceback helper needs the module dict for its frames. Helpers that can fail report it
// through an empty Ref, false or -1, with the Python exception set.
Ints ints;
PyObject* winKeyword = nullptr;
PyObject* moduleDict = nullptr;
PyObject* builtinsDict = nullptr;

bool Interned::internAll() {
    // Names already interned are skipped, so calling this again after a failure resumes where it
    // stopped.
    for (Interned* n = first_; n; n = n->next_) {
        if (!n->obj_) n->obj_ = internFromString(n->text_);
        if (!n->obj_) return false;
    }
    return true;
}

Ref global(const Interned& name) {
    // The module dict is asked first, so a module global shadows a builtin of the same name.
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
        // The pending exception is set aside while the code object is made; restoring it also
        // discards any error from that step. The code object is then kept in the entry for later
        // calls.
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
    // Testing sq_item, not just the table, sends a dict to the int-key lookup below: it has
    // sequence methods but no sq_item.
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
        // PyIter_Next gives null both at the end and on an error, so only a clean end gets this
        // message: a single item fails at i = 1 with "need more than 1 value to unpack".
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
        }
        return false;
    }
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    // Covers both a surplus third item and an error raised while asking for it.
    return !PyErr_Occurred();
}

}  // namespace

bool unpack2(Borrowed pair, Ref& a, Ref& b) {
    // Only exact tuples and lists are read directly, since a subclass may define its own __iter__.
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
