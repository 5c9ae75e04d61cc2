// Frames made only to carry a traceback entry. Before 3.11 the frame's line
// is set in the frame; from 3.11 on frames are opaque, and a new frame that
// has run nothing reports its code's first line, which entryCode sets.
#include "modkit/interp/frames.h"

#include <frameobject.h>

#include "modkit/interp/errors.h"
#include "modkit/interp/text.h"

namespace modkit {
namespace interp {

PyObject* entryCode(const char* file, const char* function, int line) {
    return reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, function, line));
}

PyObject* signatureCode(const char* file, PyObject* name, PyObject* varnames, bool positionalOnly) {
    const int count = static_cast<int>(PyTuple_GET_SIZE(varnames));
#if PY_MAJOR_VERSION >= 3
    // The empty code object with its parameters put in: no compiler run, and
    // nothing that differs between the versions' code constructors.
    const char* text = utf8(name);
    if (!text) return nullptr;
    Ref empty = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, text, 1)));
    Ref replace = empty ? Ref::steal(PyObject_GetAttrString(empty.get(), "replace")) : Ref();
    Ref none = Ref::steal(PyTuple_New(0));
    Ref changes = Ref::steal(PyDict_New());
    Ref argcount = Ref::steal(PyLong_FromLong(count));
    if (!replace || !none || !changes || !argcount || PyDict_SetItemString(changes.get(), "co_argcount", argcount.get()) < 0 ||
        PyDict_SetItemString(changes.get(), "co_nlocals", argcount.get()) < 0 ||
        PyDict_SetItemString(changes.get(), "co_varnames", varnames) < 0 ||
        (positionalOnly && PyDict_SetItemString(changes.get(), "co_posonlyargcount", argcount.get()) < 0)) {
        return nullptr;
    }
    return PyObject_Call(replace.get(), none.get(), changes.get());
#else
    (void)positionalOnly;  // Python 2 has no positional-only parameters to show
    Ref empty = Ref::steal(PyString_FromString(""));
    Ref none = Ref::steal(PyTuple_New(0));
    Ref filename = Ref::steal(PyString_FromString(file));
    if (!empty || !none || !filename) return nullptr;
    return reinterpret_cast<PyObject*>(PyCode_New(count, count, 0, CO_OPTIMIZED | CO_NEWLOCALS, empty.get(), none.get(),
                                                  none.get(), varnames, none.get(), none.get(), filename.get(), name, 1,
                                                  empty.get()));
#endif
}

namespace {

/// A new reference to each part of the thread's pending exception, handed
/// back only if making the entry's frame failed (its own MemoryError, or no
/// builtins to find while an exception is pending): nothing is fetched or
/// restored on the usual path.
class PendingKept {
public:
#if PY_VERSION_HEX >= 0x030C0000
    explicit PendingKept(PyThreadState* t) noexcept : value_(Ref::borrow(t->current_exception)) {}
    bool pending() const noexcept { return bool(value_); }

    /// Puts the kept exception back in place of whatever is pending now.
    void restore() noexcept { PyErr_SetRaisedException(value_.release()); }

private:
    Ref value_;
#else
    explicit PendingKept(PyThreadState* t) noexcept
        : type_(Ref::borrow(t->curexc_type)), value_(Ref::borrow(t->curexc_value)),
          traceback_(Ref::borrow(t->curexc_traceback)) {}
    bool pending() const noexcept { return bool(type_); }

    /// Puts the kept exception back in place of whatever is pending now.
    void restore() noexcept { PyErr_Restore(type_.release(), value_.release(), traceback_.release()); }

private:
    Ref type_, value_, traceback_;
#endif
};

}  // namespace

bool addTracebackEntry(PyObject* code, PyObject* globals, int line) {
    PyThreadState* tstate = PyThreadState_Get();
    PendingKept kept(tstate);
    // A failure that left no exception set gets no entry (the interpreter's
    // entry maker needs one) and is reported by the interpreter as such.
    if (!kept.pending()) return false;
    PyFrameObject* frame = PyFrame_New(tstate, reinterpret_cast<PyCodeObject*>(code), globals, nullptr);
    if (!frame) {
        kept.restore();  // the exception being reported, not the frame's failure
        return false;
    }
#if PY_VERSION_HEX < 0x030B0000
    frame->f_lineno = line;
#else
    static_cast<void>(line);
#endif
    const bool added = PyTraceBack_Here(frame) == 0;
    if (!added) kept.restore();
    Ref::steal(reinterpret_cast<PyObject*>(frame));
    return added;
}

}  // namespace interp
}  // namespace modkit
