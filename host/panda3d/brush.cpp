// PNMBrush: makePixel, makeSpot and makeTransparent, with colour and radius checks.
#include "host/panda3d/brush.h"

#include <cmath>

#include "host/common/pytype.h"

namespace host::panda {
namespace {

struct BrushObject {
    PyObject_HEAD
    Brush pen;
};

PyTypeObject brushType{};

/// Reads (r, g, b) or (r, g, b, a) into the pen, each clamped to 0..1.
bool readColour(Borrowed colour, Brush& pen) {
    const char* what = "colour must be a sequence of 3 or 4 numbers";
    Ref seq = Ref::steal(PySequence_Fast(colour, what));
    if (!seq) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    if (n != 3 && n != 4) {
        PyErr_Format(PyExc_ValueError, "%s, got %zd items", what, n);
        return false;
    }
    double channel[4] = {0, 0, 0, 1};
    for (Py_ssize_t i = 0; i < n; ++i) {
        channel[i] = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq.get(), i));
        if (channel[i] == -1.0 && PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, what);
            return false;
        }
    }
    pen.colour = {unit(channel[0]), unit(channel[1]), unit(channel[2])};
    pen.alpha = unit(channel[3]);
    return true;
}

PyObject* makePixel(PyObject*, PyObject* colour) {
    Brush pen;
    pen.kind = Brush::Kind::Pixel;
    if (!readColour(colour, pen)) return nullptr;
    return makeBrush(pen).release();
}

PyObject* makeSpot(PyObject*, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("colour"), cname("radius"), cname("fuzzy"), nullptr};
    Borrowed colour, fuzzy = Py_False;
    Brush pen;
    pen.kind = Brush::Kind::Spot;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "Od|O:makeSpot", keywords, &colour, &pen.radius, &fuzzy))
        return nullptr;
    if (!(pen.radius >= 0 && pen.radius <= maxSpotRadius)) {
        // The interpreter's formats have no %g: a whole number of pixels.
        PyErr_Format(PyExc_ValueError, "spot radius must be between 0 and %d pixels",
                     static_cast<int>(maxSpotRadius));
        return nullptr;
    }
    int soft = PyObject_IsTrue(fuzzy);
    if (soft < 0 || !readColour(colour, pen)) return nullptr;
    pen.fuzzy = soft != 0;
    return makeBrush(pen).release();
}

PyObject* makeTransparent(PyObject*, PyObject*) { return makeBrush(Brush{}).release(); }

PyMethodDef methods[] = {
    {"makePixel", makePixel, METH_O | METH_STATIC, "makePixel(colour): a pen painting the one pixel under it."},
    {"makeSpot", withKeywords(makeSpot), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "makeSpot(colour, radius, fuzzy=False): a round pen painting pixels whose centre is within radius."},
    {"makeTransparent", makeTransparent, METH_NOARGS | METH_STATIC, "makeTransparent(): a pen painting nothing."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

const Brush* brushOf(Borrowed o) noexcept {
    return PyObject_TypeCheck(o, &brushType) ? &reinterpret_cast<BrushObject*>(o)->pen : nullptr;
}

Ref makeBrush(const Brush& pen) noexcept {
    BrushObject* b = PyObject_New(BrushObject, &brushType);
    if (b) b->pen = pen;
    return Ref::steal(reinterpret_cast<PyObject*>(b));
}

bool addBrushType(Borrowed module) {
    initType(brushType, "panda3d.core.PNMBrush", sizeof(BrushObject), Py_TPFLAGS_DEFAULT,
             "A pen for PNMPainter; made by PNMBrush.makePixel, makeSpot or makeTransparent.");
    brushType.tp_methods = methods;
    return addType(module, brushType, "PNMBrush");
}

}  // namespace host::panda
