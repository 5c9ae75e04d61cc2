// Frames made only to carry a traceback entry. Before 3.11 the frame's line
// is set in the frame; from 3.11 on frames are opaque, and a new frame that
// has run nothing reports its code's first line, which entryCode sets.
#include "modkit/interp/frames.h"

#include <frameobject.h>

#include "modkit/interp/errors.h"

namespace modkit {
namespace interp {

PyObject* entryCode(const char* file, const char* function, int line) {
    return reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, function, line));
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
    PyTraceBack_Here(frame);
    Ref::steal(reinterpret_cast<PyObject*>(frame));
    return true;
}

}  // namespace interp
}  // namespace modkit
