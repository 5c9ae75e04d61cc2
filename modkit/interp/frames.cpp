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

PyObject* signatureCode(const char* file, PyObject* name, PyObject* varnames) {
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
        PyDict_SetItemString(changes.get(), "co_varnames", varnames) < 0) {
        return nullptr;
    }
    return PyObject_Call(replace.get(), none.get(), changes.get());
#else
    Ref empty = Ref::steal(PyString_FromString(""));
    Ref none = Ref::steal(PyTuple_New(0));
    Ref filename = Ref::steal(PyString_FromString(file));
    if (!empty || !none || !filename) return nullptr;
    return reinterpret_cast<PyObject*>(PyCode_New(count, count, 0, CO_OPTIMIZED | CO_NEWLOCALS, empty.get(), none.get(),
                                                  none.get(), varnames, none.get(), none.get(), filename.get(), name, 1,
                                                  empty.get()));
#endif
}

bool addTracebackEntry(PyObject* code, PyObject* globals, int line) {
    PyFrameObject* frame;
    {
        SavedError pending;  // making the frame must not replace the exception being reported
        frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals, nullptr);
    }
    if (!frame) return false;
#if PY_VERSION_HEX < 0x030B0000
    frame->f_lineno = line;
#else
    static_cast<void>(line);
#endif
    // A failure that left no exception set gets no entry (the interpreter's
    // entry maker needs one) and is reported by the interpreter as such.
    const bool pending = PyErr_Occurred() != nullptr;
    if (pending) PyTraceBack_Here(frame);
    Ref::steal(reinterpret_cast<PyObject*>(frame));
    return pending;
}

}  // namespace interp
}  // namespace modkit
