// PNMPainter: draws points, lines and rectangles into a PNMImage with its pen and fill.
#include "host/panda3d/painter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/common/pytype.h"
#include "host/panda3d/brush.h"
#include "host/panda3d/float32.h"
#include "host/panda3d/image.h"

namespace host::panda {
namespace {

// Not GC-tracked: it refers only to an image, which refers to nothing.
struct PainterObject {
    // The header has to stay the first member, because painter() and the interpreter both reach
    // this struct through a plain PyObject pointer.
    PyObject_HEAD
    Ref image;  // a PNMImage, kept alive while the painter draws into it
    // The brushes are shared and const, so a copied painter can point at the same ones. Setting a
    // pen replaces only this painter's pointer and leaves the other painter's pen as it was.
    std::shared_ptr<const Brush> pen, fill;
    long xo, yo;  // the origin of a patterned fill
};

// Zeroed at start and filled in by addPainterType; painterNew also compares against its address to
// recognise a painter passed for copying.
PyTypeObject painterType{};

// The cast is unchecked, so the caller must already know that `o` is a painter, as painterNew does
// by its type check before it reads a copy's source.
PainterObject* painter(Borrowed o) noexcept { return reinterpret_cast<PainterObject*>(o); }

// One text serves every failed constructor call, whichever argument was at fault.
const char* const noMatch =
    "Arguments must match:\n"
    "PNMPainter(PNMImage image, int xo, int yo)\n"
    "PNMPainter(const PNMPainter param0)\n";

/// An int argument as the engine reads it: ints (and what has __index__) only, never a float,
/// clipped to a long; false, with no error set, for anything else. Looser than PNMImage's sizes
/// (ints within a C int): the fill origin is kept as a long, and any index serves. An absent
/// argument (null) keeps `out`.
bool indexAsLong(Borrowed o, long& out) {
    if (!o) return true;
    // The float test comes first because a subclass of float may define __index__ and would pass
    // the second test.
    if (PyFloat_Check(o) || !PyIndex_Check(o)) return false;
    // The null exception argument asks for clipping instead of an OverflowError, so 2**100 becomes
    // the largest Py_ssize_t.
    out = long(PyNumber_AsSsize_t(o, nullptr));
    // -1 is both a valid origin and the error mark, so only a pending error tells them apart, as
    // when __index__ raises. It is cleared because painterNew sets its own TypeError.
    if (out == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// Both constructor forms go through one parse: a lone painter argument selects the copy, anything
// else must be an image with optional origins.
PyObject* painterNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("image"), cname("xo"), cname("yo"), nullptr};
    Borrowed image = nullptr, xo = nullptr, yo = nullptr;
    long x = 0, y = 0;
    const bool parsed = PyArg_ParseTupleAndKeywords(args, kwds, "O|OO:PNMPainter", keywords, &image, &xo, &yo);
    // The parser's own message is dropped in favour of noMatch below.
    if (!parsed) PyErr_Clear();
    const bool copy = parsed && !xo && !yo && PyObject_TypeCheck(image, &painterType);
    // All arguments are judged before anything is allocated, and the short circuit converts the
    // origins only once the image has been recognised.
    if (!parsed || !(copy || (rasterOf(image) && indexAsLong(xo, x) && indexAsLong(yo, y)))) {
        PyErr_SetString(PyExc_TypeError, noMatch);
        return nullptr;
    }
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    PainterObject* p = painter(self.get());
    // tp_alloc hands back raw zeroed memory, so the C++ members are constructed in place. All
    // three must exist before any step that can fail: an early return drops `self`, and
    // painterDealloc then destroys all three.
    new (&p->image) Ref();
    new (&p->pen) std::shared_ptr<const Brush>();
    new (&p->fill) std::shared_ptr<const Brush>();
    if (copy) {
        // A copy shares the image as well as the brushes, so both painters draw into the same
        // pixels.
        const PainterObject* from = painter(image);
        p->image = Ref::borrow(from->image);
        p->pen = from->pen;
        p->fill = from->fill;
        p->xo = from->xo;
        p->yo = from->yo;
        return self.release();
    }
    // A C++ exception must not pass through the interpreter's C frames, so it becomes a
    // MemoryError here.
    try {
        p->pen = defaultPen();
        p->fill = transparentPen();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    p->image = Ref::borrow(image);
    p->xo = x;
    p->yo = y;
    return self.release();
}

// Undoes the in-place construction of painterNew by hand, since tp_free releases the memory
// without running any C++ destructor.
void painterDealloc(PyObject* o) {
    painter(o)->fill.~shared_ptr();
    painter(o)->pen.~shared_ptr();
    painter(o)->image.~Ref();
    Py_TYPE(o)->tp_free(o);
}

/// The pen a setter was given, or null with the engine's TypeError set.
const std::shared_ptr<const Brush>* penArg(Borrowed pen, const char* method) {
    // The result points to the brush's shared pointer and not to a copy, so a setter copies it
    // while the argument is still alive. A null `pen` comes from deleting the attribute and is
    // reported as NoneType.
    const std::shared_ptr<const Brush>* b = pen ? brushOf(pen) : nullptr;
    if (!b)
        PyErr_Format(PyExc_TypeError, "PNMPainter.%s() argument 1 must be panda3d.core.PNMBrush, not %.200s", method,
                     pen ? Py_TYPE(pen)->tp_name : "NoneType");
    return b;
}

// Serves both the method and, through penSet, the attribute, so the two forms accept the same
// values and raise the same error.
PyObject* setPen(PyObject* o, PyObject* pen) {
    const std::shared_ptr<const Brush>* b = penArg(pen, "set_pen");
    if (!b) return nullptr;
    painter(o)->pen = *b;
    return modkit::immortal(Py_None).release();
}

PyObject* setFill(PyObject* o, PyObject* fill) {
    const std::shared_ptr<const Brush>* b = penArg(fill, "set_fill");
    if (!b) return nullptr;
    painter(o)->fill = *b;
    return modkit::immortal(Py_None).release();
}

// Each call wraps the pen anew: the wrappers compare equal, they are not the same object.
PyObject* getPen(PyObject* o, PyObject*) { return wrapBrush(painter(o)->pen).release(); }
PyObject* getFill(PyObject* o, PyObject*) { return wrapBrush(painter(o)->fill).release(); }

PyObject* penGet(PyObject* o, void*) { return getPen(o, nullptr); }
PyObject* fillGet(PyObject* o, void*) { return getFill(o, nullptr); }
// setPen returns None or null; the temporary Ref takes that result over and its truth gives the 0
// or -1 a setter slot must return.
int penSet(PyObject* o, PyObject* v, void*) { return Ref::steal(setPen(o, v)) ? 0 : -1; }
int fillSet(PyObject* o, PyObject* v, void*) { return Ref::steal(setFill(o, v)) ? 0 : -1; }

// The drawing methods dereference this without a test, relying on painterNew having accepted only
// an image that rasterOf recognises.
Raster* target(Borrowed o) noexcept { return rasterOf(painter(o)->image.get()); }

PyObject* drawPoint(PyObject* o, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("x"), cname("y"), nullptr};
    double x, y;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "dd:draw_point", keywords, &x, &y)) return nullptr;
    const float fx = toFloat32(x), fy = toFloat32(y);
    // A point is a line whose two ends are the same float32 values.
    drawLine(*target(o), *painter(o)->pen, fx, fy, fx, fy);
    return modkit::immortal(Py_None).release();
}

PyObject* drawLineMethod(PyObject* o, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("xa"), cname("ya"), cname("xb"), cname("yb"), nullptr};
    double xa, ya, xb, yb;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "dddd:draw_line", keywords, &xa, &ya, &xb, &yb)) return nullptr;
    drawLine(*target(o), *painter(o)->pen, toFloat32(xa), toFloat32(ya), toFloat32(xb), toFloat32(yb));
    return modkit::immortal(Py_None).release();
}

// The outline with the pen, every row strictly inside with the fill.
PyObject* drawRectangle(PyObject* o, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("xa"), cname("ya"), cname("xb"), cname("yb"), nullptr};
    double xa, ya, xb, yb;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "dddd:draw_rectangle", keywords, &xa, &ya, &xb, &yb))
        return nullptr;
    Raster& im = *target(o);
    const float x0 = toFloat32(xa), y0 = toFloat32(ya), x1 = toFloat32(xb), y1 = toFloat32(yb);
    // Capping the rows at the image height, and starting no lower than 0 below, keeps a huge
    // rectangle from looping over rows outside the image.
    const double top = std::min(y0, y1), bottom = std::min<double>(std::max(y0, y1), im.ysize());
    // floor + 1 skips the top edge itself: y from 2 to 6 fills rows 3, 4 and 5, and y from 2.5 to
    // 6 fills the same three. With a NaN in either y the loop runs no rows.
    for (double y = std::max(std::floor(top) + 1, 0.0); y < bottom; ++y)
        drawLine(im, *painter(o)->fill, x0, float(y), x1, float(y));
    // The outline goes on after the fill, so where a wide brush makes the two overlap the pen is
    // laid over the fill.
    const Brush& pen = *painter(o)->pen;
    drawLine(im, pen, x0, y0, x1, y0);
    drawLine(im, pen, x1, y0, x1, y1);
    drawLine(im, pen, x1, y1, x0, y1);
    drawLine(im, pen, x0, y1, x0, y0);
    return modkit::immortal(Py_None).release();
}

// Each function is listed under a camelCase and a snake_case name, so a change of function or
// flags has to be made in both rows. The null row ends the table.
PyMethodDef methods[] = {
    {"setPen", setPen, METH_O, "setPen(pen): the brush lines and points are drawn with from now on."},
    {"set_pen", setPen, METH_O, nullptr},
    {"getPen", getPen, METH_NOARGS, "The current pen (at first makePixel((0, 0, 0, 1)))."},
    {"get_pen", getPen, METH_NOARGS, nullptr},
    {"setFill", setFill, METH_O, "setFill(fill): the brush rectangles are filled with."},
    {"set_fill", setFill, METH_O, nullptr},
    {"getFill", getFill, METH_NOARGS, "The current fill (at first makeTransparent())."},
    {"get_fill", getFill, METH_NOARGS, nullptr},
    {"drawPoint", withKeywords(drawPoint), METH_VARARGS | METH_KEYWORDS,
     "drawPoint(x, y): the pen at (x, y), spread over the pixels the point falls between."},
    {"draw_point", withKeywords(drawPoint), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"drawLine", withKeywords(drawLineMethod), METH_VARARGS | METH_KEYWORDS,
     "drawLine(xa, ya, xb, yb): the pen stepped along the segment, one step per pixel of its longer extent."},
    {"draw_line", withKeywords(drawLineMethod), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"drawRectangle", withKeywords(drawRectangle), METH_VARARGS | METH_KEYWORDS,
     "drawRectangle(xa, ya, xb, yb): the outline with the pen, the inside with the fill."},
    {"draw_rectangle", withKeywords(drawRectangle), METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Reading an attribute wraps the brush anew, just as the getter methods do.
PyGetSetDef properties[] = {
    {cname("pen"), penGet, penSet, cname("The current pen."), nullptr},
    {cname("fill"), fillGet, fillSet, cname("The current fill."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The slots are set before addType is called, because readying a type builds its attributes from
// them. Py_TPFLAGS_DEFAULT asks for neither garbage collection nor subclassing.
bool addPainterType(Borrowed module) {
    initType(painterType, "panda3d.core.PNMPainter", sizeof(PainterObject), Py_TPFLAGS_DEFAULT,
             "PNMPainter(image, xo=0, yo=0) or PNMPainter(painter): draws into a PNMImage with a pen and a fill.");
    painterType.tp_new = painterNew;
    painterType.tp_dealloc = painterDealloc;
    painterType.tp_methods = methods;
    painterType.tp_getset = properties;
    return addType(module, painterType, "PNMPainter");
}

}  // namespace host::panda
