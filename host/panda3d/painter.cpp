// PNMPainter: draws points and lines into a PNMImage with the current pen.
#include "host/panda3d/painter.h"

#include <new>

#include "host/common/pytype.h"
#include "host/panda3d/brush.h"
#include "host/panda3d/image.h"

namespace host::panda {
namespace {

// Not GC-tracked: it only refers to images and brushes, which refer to nothing.
struct PainterObject {
    PyObject_HEAD
    Ref image;  // a PNMImage
    Ref pen;    // a PNMBrush
};

PyTypeObject painterType{};

PainterObject* painter(Borrowed o) noexcept { return reinterpret_cast<PainterObject*>(o); }

PyObject* painterNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("image"), nullptr};
    Borrowed image;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:PNMPainter", keywords, &image)) return nullptr;
    if (!rasterOf(image)) {
        PyErr_Format(PyExc_TypeError, "PNMPainter needs a PNMImage, not %.200s", Py_TYPE(image)->tp_name);
        return nullptr;
    }
    Brush white;
    white.kind = Brush::Kind::Pixel;
    white.colour = {1, 1, 1};
    Ref pen = makeBrush(white);
    Ref self = Ref::steal(pen ? type->tp_alloc(type, 0) : nullptr);
    if (!self) return nullptr;
    new (&painter(self.get())->image) Ref(Ref::borrow(image));
    new (&painter(self.get())->pen) Ref(std::move(pen));
    return self.release();
}

void painterDealloc(PyObject* o) {
    painter(o)->pen.~Ref();
    painter(o)->image.~Ref();
    Py_TYPE(o)->tp_free(o);
}

PyObject* setPen(PyObject* o, PyObject* pen) {
    if (!brushOf(pen)) {
        PyErr_Format(PyExc_TypeError, "setPen() needs a PNMBrush, not %.200s", Py_TYPE(pen)->tp_name);
        return nullptr;
    }
    painter(o)->pen = Ref::borrow(pen);
    return modkit::immortal(Py_None).release();
}

PyObject* getPen(PyObject* o, PyObject*) { return Ref::borrow(painter(o)->pen).release(); }

PyObject* drawPointMethod(PyObject* o, PyObject* args) {
    double x, y;
    if (!PyArg_ParseTuple(args, "dd:drawPoint", &x, &y)) return nullptr;
    stamp(*rasterOf(painter(o)->image.get()), *brushOf(painter(o)->pen.get()), x, y);
    return modkit::immortal(Py_None).release();
}

PyObject* drawLineMethod(PyObject* o, PyObject* args) {
    double x1, y1, x2, y2;
    if (!PyArg_ParseTuple(args, "dddd:drawLine", &x1, &y1, &x2, &y2)) return nullptr;
    drawLine(*rasterOf(painter(o)->image.get()), *brushOf(painter(o)->pen.get()), x1, y1, x2, y2);
    return modkit::immortal(Py_None).release();
}

PyMethodDef methods[] = {
    {"setPen", setPen, METH_O, "setPen(brush): the pen used from now on."},
    {"getPen", getPen, METH_NOARGS, "The current pen (a white one-pixel pen at first)."},
    {"drawPoint", drawPointMethod, METH_VARARGS, "drawPoint(x, y): stamps the pen centred on (x, y)."},
    {"drawLine", drawLineMethod, METH_VARARGS,
     "drawLine(x1, y1, x2, y2): stamps the pen at unit steps along the segment, clipped to the image."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool addPainterType(Borrowed module) {
    initType(painterType, "panda3d.core.PNMPainter", sizeof(PainterObject), Py_TPFLAGS_DEFAULT,
             "PNMPainter(image): draws into a PNMImage with a pen (see PNMBrush).");
    painterType.tp_new = painterNew;
    painterType.tp_dealloc = painterDealloc;
    painterType.tp_methods = methods;
    return addType(module, painterType, "PNMPainter");
}

}  // namespace host::panda
