// The integer and list conversions (the others are inline in the header).
#include "modkit/convert.h"

#include <climits>

#include "modkit/interp/ints.h"
#include "modkit/interp/message.h"

namespace modkit {

namespace {

bool fromIntegral(Borrowed o, int& out) {
    const long value = interp::integerValue(o);
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < INT_MIN || value > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

}  // namespace

bool toInt32(Borrowed o, int& out) {
    if (interp::isInteger(o)) return fromIntegral(o, out);
    Ref integral = interp::integral(o);
    return integral && fromIntegral(integral, out);
}

bool isListOrNone(Borrowed o, const char* param) {
    if (o == Py_None || PyList_CheckExact(o)) return true;
    interp::raiseMessage(PyExc_TypeError, {"Argument '", interp::cut(param, 200), "' has incorrect type (expected list, got ",
                                   interp::cut(Py_TYPE(o)->tp_name, 200), ")"});
    return false;
}

}  // namespace modkit
