// The texture-drawing functions on the plain path: the same steps, in the
// same order, as api.vorlith, each through the generic C API.
#include "api/clip.h"
#include "bench/plain/plain.h"

namespace plain {

namespace {

// These are null until internAll() has run, so no function below may be called before it.
const Interned nWrapSubtract{"wrapSubtract"};
const Interned nWrapX{"wrapX"};
const Interned nWidth{"width"};
const Interned nCall{"call"};
const Interned nGetModelTexture{"getModelTexture"};
const Interned nGetXSize{"getXSize"};
const Interned nGetYSize{"getYSize"};
const Interned nProjectScale{"projectScale"};
const Interned nProjectShift{"projectShift"};
const Interned nPNMImage{"PNMImage"};
const Interned nPNMPainter{"PNMPainter"};
const Interned nTransformer{"Transformer"};
const Interned nGetReadXSize{"getReadXSize"};
const Interned nGetReadYSize{"getReadYSize"};
const Interned nSetPen{"setPen"};
const Interned nDrawLine{"drawLine"};
const Interned nDrawPoint{"drawPoint"};
const Interned nUnderDrawline{"_drawline"};
const Interned nVec2{"Vec2"};
const Interned nSplineSplit{"splineSplit"};

// The traceback entries of the functions below, named as ours are.
Entry eWrapSubtract{"api.vorlith.wrapSubtract", __LINE__};
Entry eUnderWrapSubtract{"api.vorlith._wrapSubtract", __LINE__};
Entry eScaleToTex{"api.vorlith.scaleToTex", __LINE__};
Entry eDrawline{"api.vorlith._drawline", __LINE__};
Entry eLineDrawer{"api.vorlith.lineDrawer", __LINE__};
Entry eDotDrawer{"api.vorlith.dotDrawer", __LINE__};
Entry eSplineSplit{"api.vorlith.splineSplit", __LINE__};
Entry eSplineRegionDrawer{"api.vorlith.splineRegionDrawer", __LINE__};
Entry eDrawTex{"api.vorlith.drawTex", __LINE__};
Entry eMapPoint{"api.vorlith.drawTex.transformer", __LINE__};
Entry eTransformerInit{"api.vorlith.Transformer.__init__", __LINE__};
Entry eTransformerCall{"api.vorlith.Transformer.__call__", __LINE__};
Entry eLineDraw{"api.vorlith.lineDrawer.draw", __LINE__};
Entry eDotDraw{"api.vorlith.dotDrawer.draw", __LINE__};
Entry eRegionDraw{"api.vorlith.splineRegionDrawer.draw", __LINE__};
// This entry and eSpline belong to no wrapper: dotDraw and splitSegment hand them to traced()
// around the C++ helpers drawPoint() and spline(), so a failure there shows the inner frame before
// the outer one.
Entry eDrawPoint{"api.vorlith._drawPoint", __LINE__};
Entry eSpline{"api.vorlith._spline", __LINE__};

/// A closure: a C function bound to a tuple of what it captured.
Ref closure(PyMethodDef* def, Ref captured) {
    // A null tuple means that packing it failed with the exception set, so it is passed straight
    // back. This lets callers nest PyTuple_Pack in the call without a check of their own.
    if (!captured) return captured;
    // The tuple becomes the C function's self, which is how the bodies receive it as `rec`. The
    // function object holds its own reference, so the captured values live as long as the closure
    // does.
    return Ref::steal(PyCFunction_NewEx(def, captured.get(), moduleName));
}

// --- seam arithmetic -------------------------------------------------------

const auto wrapSubtractParameters = parameters("OO|O:wrapSubtract", "p1", "p2", "wrapX");

// Subtracts, then moves the x difference by one turn when it is more than half a turn, taking x to
// run from 0 to 1. A difference of 0.75 becomes -0.25 and -0.75 becomes 0.25, while exactly 0.5 or
// -0.5 stays. The other components are left as subtracted.
PyObject* wrapSubtract(PyObject*, const CallArgs& args) {
    Arguments<3> a{nullptr, nullptr, Py_True};
    if (!match(wrapSubtractParameters, args, a)) return nullptr;
    auto [p1, p2, wrapXArg] = a;
    const int wrap = PyObject_IsTrue(wrapXArg);
    if (wrap < 0) return nullptr;
    Ref d = Ref::steal(PyNumber_Subtract(p1, p2));
    // One return serves both a failed subtraction, where d is null with its exception set, and a
    // call without wrapping, where the plain difference is the answer.
    if (!d || !wrap) return d.release();
    Ref x = itemAt(d.get(), 0);
    if (!x) return nullptr;
    const double dx = PyFloat_AsDouble(x.get());
    // -1.0 is also a valid difference, so only the pending exception shows that the conversion
    // failed.
    if (dx == -1.0 && PyErr_Occurred()) return nullptr;
    // The comparison and the adjustment both use the value narrowed to single precision. When no
    // adjustment is needed, d goes back with its original x, which has not been rounded.
    const float c = static_cast<float>(dx);
    double adjusted;
    if (c > 0.5f) adjusted = double(c) - 1.0;
    else if (c < -0.5f) adjusted = double(c) + 1.0;
    else return d.release();
    Ref value = Ref::steal(PyFloat_FromDouble(adjusted));
    if (!value || setItemAt(d.get(), 0, value.get()) < 0) return nullptr;
    return d.release();
}

const auto underWrapSubtractParameters = parameters("OOO:_wrapSubtract", "p1", "p2", "transformer");

PyObject* underWrapSubtract(PyObject*, const CallArgs& args) {
    Arguments<3> a{};
    if (!match(underWrapSubtractParameters, args, a)) return nullptr;
    auto [p1, p2, transformer] = a;
    // wrapSubtract is looked up as a module global and called through Python, so a replaced global
    // is honoured. It is read before transformer.wrapX, which fixes which error shows when both
    // are missing.
    Ref f = global(nWrapSubtract);
    if (!f) return nullptr;
    Ref wrapX = attr(transformer, nWrapX);
    if (!wrapX) return nullptr;
    return call(f.get(), p1, p2, wrapX.get()).release();
}

/// p[i] *= factor.
bool scaleItem(Borrowed p, Py_ssize_t index, Borrowed factor) {
    Ref v = itemAt(p, index);
    if (!v) return false;
    // The in-place operator may return a new object, as it does for floats, so the result has to
    // be stored back into p[i].
    Ref scaled = Ref::steal(PyNumber_InPlaceMultiply(v.get(), factor));
    return scaled && setItemAt(p, index, scaled.get()) == 0;
}

const auto scaleToTexParameters = parameters("OO:scaleToTex", "p", "win");

// Changes p itself and returns None: p[0] is multiplied by the texture's width, and p[1] by
// projectScale[2] times its height. With a 512 by 256 texture and a scale of 2, (0.5, 0.25)
// becomes (256, 128).
PyObject* scaleToTex(PyObject*, const CallArgs& args) {
    Arguments<2> a{};
    if (!match(scaleToTexParameters, args, a)) return nullptr;
    auto [p, win] = a;
    Ref tex = callMethod(win, nGetModelTexture);
    if (!tex) return nullptr;
    Ref width = callMethod(tex.get(), nGetXSize);
    if (!width) return nullptr;
    Ref height = callMethod(tex.get(), nGetYSize);
    if (!height) return nullptr;
    Ref s = attr(win, nProjectScale);
    if (!s) return nullptr;
    if (!scaleItem(p, 0, width.get())) return nullptr;
    Ref y = itemAt(p, 1);
    if (!y) return nullptr;
    Ref s2 = itemAt(s.get(), 2);
    if (!s2) return nullptr;
    // Scale and height are multiplied together first and then applied to y. mapPoint() multiplies
    // by them one after the other, so the two can round differently; keep each grouping as it is.
    Ref factor = Ref::steal(PyNumber_Multiply(s2.get(), height.get()));
    if (!factor) return nullptr;
    Ref scaled = Ref::steal(PyNumber_InPlaceMultiply(y.get(), factor.get()));
    if (!scaled || setItemAt(p, 1, scaled.get()) < 0) return nullptr;
    Py_RETURN_NONE;
}

// --- render pass -----------------------------------------------------------

// The mapping function's captured values, in tuple order.
enum : Py_ssize_t { kShift, kHeight, kScale, kWidth };

/// (p[0] * width, ((p[1] + f[2]) * s[2]) * height).
PyObject* mapPoint(PyObject* rec, PyObject* p) {
    // `rec` is the tuple packed in drawTex, which is why its items are read without checks. With
    // width 512, height 256, f[2] = 0.25 and s[2] = 2, the point (0.5, 0.25) maps to (256, 256).
    Ref p0 = itemAt(p, 0);
    if (!p0) return nullptr;
    Ref x = Ref::steal(PyNumber_Multiply(p0.get(), PyTuple_GET_ITEM(rec, kWidth)));
    if (!x) return nullptr;
    Ref p1 = itemAt(p, 1);
    if (!p1) return nullptr;
    Ref f2 = itemAt(PyTuple_GET_ITEM(rec, kShift), 2);
    if (!f2) return nullptr;
    Ref y = Ref::steal(PyNumber_Add(p1.get(), f2.get()));
    if (!y) return nullptr;
    Ref s2 = itemAt(PyTuple_GET_ITEM(rec, kScale), 2);
    if (!s2) return nullptr;
    y = Ref::steal(PyNumber_Multiply(y.get(), s2.get()));
    if (!y) return nullptr;
    y = Ref::steal(PyNumber_Multiply(y.get(), PyTuple_GET_ITEM(rec, kHeight)));
    if (!y) return nullptr;
    return PyTuple_Pack(2, x.get(), y.get());
}

// Has to outlive each closure made from it, since PyCFunction_NewEx keeps the pointer and does not
// copy the definition.
PyMethodDef mapPointDef = {"transformer", withEntry<eMapPoint, mapPoint>, METH_O, nullptr};

const auto transformerInitParameters = parameters("OOOO:__init__", "self", "call", "wrapX", "width");

// `self` arrives as the first ordinary argument, put there by the binding that methodFunction()
// provides; the C-level self is not used.
PyObject* transformerInit(PyObject*, const CallArgs& args) {
    Arguments<4> a{};
    if (!match(transformerInitParameters, args, a)) return nullptr;
    auto [self, callArg, wrapX, width] = a;
    if (PyObject_SetAttr(self, nCall.get(), callArg) < 0) return nullptr;
    if (PyObject_SetAttr(self, nWrapX.get(), wrapX) < 0) return nullptr;
    if (PyObject_SetAttr(self, nWidth.get(), width) < 0) return nullptr;
    Py_RETURN_NONE;
}

const auto transformerCallParameters = parameters("OO:__call__", "self", "p");

PyObject* transformerCall(PyObject*, const CallArgs& args) {
    Arguments<2> a{};
    if (!match(transformerCallParameters, args, a)) return nullptr;
    auto [self, p] = a;
    // The stored function is read from the instance on each call, so assigning a new `call`
    // attribute takes effect at once.
    Ref f = attr(self, nCall);
    if (!f) return nullptr;
    return call(f.get(), p).release();
}

/// ns[name] = a method over `body`, bound when looked up on an instance.
bool addMethod(Borrowed ns, const char* name, Body body) {
    Ref method = methodFunction(name, body);
    // The dict takes its own reference, so the one held by `method` can be dropped on return.
    return method && PyDict_SetItemString(ns, name, method.get()) == 0;
}

const auto drawTexParameters = parameters("OO:drawTex", "win", "drawers");

// Builds one painter and one Transformer for the window's image, then calls each drawer with both,
// in order. Results of the drawers are ignored, and the first one that fails ends the pass,
// leaving what was already painted.
PyObject* drawTex(PyObject*, const CallArgs& args) {
    Arguments<2> a{};
    if (!match(drawTexParameters, args, a)) return nullptr;
    auto [win, drawers] = a;
    Ref img = attr(win, nPNMImage);
    if (!img) return nullptr;
    Ref painterClass = global(nPNMPainter);
    if (!painterClass) return nullptr;
    Ref painter = call(painterClass.get(), img.get());
    if (!painter) return nullptr;
    Ref width = callMethod(img.get(), nGetReadXSize);
    if (!width) return nullptr;
    Ref height = callMethod(img.get(), nGetReadYSize);
    if (!height) return nullptr;
    Ref s = attr(win, nProjectScale);
    if (!s) return nullptr;
    Ref f = attr(win, nProjectShift);
    if (!f) return nullptr;
    // The packing order has to match the enum above mapPoint(): shift, height, scale, width. Scale
    // and shift are captured as objects and indexed at each mapped point, so a change made to them
    // during the pass is seen.
    Ref mapping = closure(&mapPointDef, Ref::steal(PyTuple_Pack(4, f.get(), height.get(), s.get(), width.get())));
    if (!mapping) return nullptr;
    Ref transformerClass = global(nTransformer);
    if (!transformerClass) return nullptr;
    // The image's read width serves twice: inside the mapping as the factor for x, and as the
    // transformer's `width`, the period that the drawing functions wrap by. Wrapping is always on
    // here.
    Ref trans = call(transformerClass.get(), mapping.get(), Py_True, width.get());
    if (!trans) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(drawers));
    if (!it) return nullptr;
    while (Ref drawer = Ref::steal(PyIter_Next(it.get()))) {
        if (!call(drawer.get(), painter.get(), trans.get())) return nullptr;
    }
    // The loop ends on null whether the drawers ran out or the iterator raised, so the exception
    // has to be checked before None is returned.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// --- lines -----------------------------------------------------------------

/// A coordinate's number, when it is a float or an exact int.
bool coordinate(Borrowed o, double& v) {
    // Float subclasses count as well. For other types the caller does no clipping and passes the
    // object on, leaving it to the painter to accept or reject.
    if (PyFloat_Check(o)) {
        v = PyFloat_AS_DOUBLE(o);
        return true;
    }
    return exactIntAsDouble(o, v);
}

/// The window a line is cut to, from the transformer's width.
double windowFor(Borrowed w) {
    double width = 0.0;
    // Stricter than coordinate(): a float subclass is not read here. A width that cannot be read
    // counts as 0.0 and raises nothing.
    if (PyFloat_CheckExact(w)) width = PyFloat_AS_DOUBLE(w);
    else if (!exactIntAsDouble(w, width)) width = 0.0;
    return vorlith::clip::window(width);
}

/// drawLine(a, b, c, d) through `m` (null: painter.drawLine looked up and
/// called), bounded as the module bounds it: as given, cut, or not called.
bool drawLineWithin(Borrowed painter, Borrowed m, Borrowed a, Borrowed b, Borrowed c, Borrowed d, Borrowed w) {
    vorlith::clip::Segment s;
    // The order of these tests matters: the clip functions may read `s` only after all four
    // coordinates were stored in it, and the window is worked out only if plainlyAsGiven() did not
    // settle the matter. A coordinate that is not a plain number also leads to the unclipped call.
    if (!coordinate(a, s.xa) || !coordinate(b, s.ya) || !coordinate(c, s.xb) || !coordinate(d, s.yb) ||
        vorlith::clip::plainlyAsGiven(s) || vorlith::clip::lineAsGiven(s, windowFor(w))) {
        return bool(m ? call(m, a, b, c, d) : callMethod(painter, nDrawLine, a, b, c, d));
    }
    Ref found;
    if (!m) {
        // Looked up even if nothing will be painted, so a painter without drawLine still raises.
        // `found` owns the method while `m` borrows it until the function returns.
        found = attr(painter, nDrawLine);
        if (!found) return false;
        m = found.get();
    }
    const vorlith::clip::Cut cut = vorlith::clip::cut(s, windowFor(w));
    // A line with nothing to paint counts as success; false is kept for a pending exception.
    if (!cut.paints) return true;
    // An end that was not moved keeps its original objects, so an int coordinate still reaches the
    // painter as an int. Only a moved end is replaced, both its x and its y, by new floats.
    Ref ax = cut.firstMoved ? Ref::steal(PyFloat_FromDouble(cut.s.xa)) : Ref::borrow(a);
    Ref ay = cut.firstMoved ? Ref::steal(PyFloat_FromDouble(cut.s.ya)) : Ref::borrow(b);
    Ref bx = cut.secondMoved ? Ref::steal(PyFloat_FromDouble(cut.s.xb)) : Ref::borrow(c);
    Ref by = cut.secondMoved ? Ref::steal(PyFloat_FromDouble(cut.s.yb)) : Ref::borrow(d);
    if (!ax || !ay || !bx || !by) return false;
    return bool(call(m, ax.get(), ay.get(), bx.get(), by.get()));
}

/// painter.drawLine(a, b, c, d), drawLine read first.
bool drawLine(Borrowed painter, Borrowed a, Borrowed b, Borrowed c, Borrowed d, Borrowed w) {
    return drawLineWithin(painter, nullptr, a, b, c, d, w);
}

/// painter.drawLine with one end's x moved by `shift` (PyNumber_Add or _Subtract).
bool drawShifted(Borrowed painter, Borrowed x1, Borrowed y1, Borrowed x2, Borrowed y2, bool moveFirst,
                 PyObject* (*shift)(PyObject*, PyObject*), Borrowed w) {
    // drawLine is read before the shifted x is computed, the order Python uses for
    // painter.drawLine(x1 + w, ...), so a missing method raises before the arithmetic runs.
    Ref m = attr(painter, nDrawLine);
    if (!m) return false;
    Ref moved = Ref::steal(shift(moveFirst ? x1 : x2, w));
    if (!moved) return false;
    return moveFirst ? drawLineWithin(painter, m.get(), moved.get(), y1, x2, y2, w)
                     : drawLineWithin(painter, m.get(), x1, y1, moved.get(), y2, w);
}

/// transformer.wrapX, read and tested now.
int wrapsX(Borrowed transformer) {
    Ref wrapX = attr(transformer, nWrapX);
    // Gives 1, 0 or -1 with an exception set, so callers must test for a negative value before
    // using it as a truth value.
    return wrapX ? PyObject_IsTrue(wrapX.get()) : -1;
}

/// abs(x1 - x2) * 2 > w.
int crossesSeam(Borrowed x1, Borrowed x2, Borrowed w) {
    // With w = 512, the ends 500 and 12 are 488 apart; doubled that is 976, more than 512, so the
    // short way between them leads over the seam. Ends exactly half a width apart do not count as
    // crossing.
    Ref d = Ref::steal(PyNumber_Subtract(x1, x2));
    if (!d) return -1;
    Ref distance = Ref::steal(PyNumber_Absolute(d.get()));
    if (!distance) return -1;
    Ref twice = Ref::steal(PyNumber_Multiply(distance.get(), ints.two));
    if (!twice) return -1;
    return PyObject_RichCompareBool(twice.get(), w, Py_GT);
}

const auto drawlineParameters = parameters("OOOO:_drawline", "painter", "p1", "p2", "transformer");

// Maps both ends to pixels and draws one line, or two when the short way between the ends crosses
// the seam. The two are the same line a full width apart, each running past one edge, so that
// together they show both parts.
PyObject* drawline(PyObject*, const CallArgs& args) {
    Arguments<4> a{};
    if (!match(drawlineParameters, args, a)) return nullptr;
    auto [painter, p1, p2, transformer] = a;
    Ref end1 = call(transformer, p1);
    Ref x1, y1, x2, y2;
    if (!end1 || !unpack2(end1.get(), x1, y1)) return nullptr;
    Ref end2 = call(transformer, p2);
    if (!end2 || !unpack2(end2.get(), x2, y2)) return nullptr;
    Ref w = attr(transformer, nWidth);
    if (!w) return nullptr;
    int wrap = wrapsX(transformer);
    if (wrap < 0) return nullptr;
    if (wrap) {
        // Python's remainder takes the sign of the divisor, so with a positive width x lands in
        // [0, w): -12 becomes 500 when w is 512.
        x1 = Ref::steal(PyNumber_Remainder(x1.get(), w.get()));
        if (!x1) return nullptr;
        x2 = Ref::steal(PyNumber_Remainder(x2.get(), w.get()));
        if (!x2) return nullptr;
    }
    // wrapX is read a second time because the attribute may be computed, and each read counts as a
    // step of its own. Without wrapping, the seam test is skipped and the line is drawn whole.
    wrap = wrapsX(transformer);
    if (wrap < 0) return nullptr;
    const int split = wrap ? crossesSeam(x1.get(), x2.get(), w.get()) : 0;
    if (split < 0) return nullptr;
    if (!split) {
        if (!drawLine(painter, x1.get(), y1.get(), x2.get(), y2.get(), w.get())) return nullptr;
        Py_RETURN_NONE;
    }
    // With w = 512, ends at 500 and 12 are drawn as 500 to 524 and then -12 to 12. In the other
    // order, 12 and 500, they are drawn as 524 to 500 and then 12 to -12. The && stops after a
    // failed first copy.
    const int firstIsRight = PyObject_RichCompareBool(x1.get(), x2.get(), Py_GT);
    if (firstIsRight < 0) return nullptr;
    const bool drawn = firstIsRight
        ? drawShifted(painter, x1.get(), y1.get(), x2.get(), y2.get(), false, PyNumber_Add, w.get()) &&
              drawShifted(painter, x1.get(), y1.get(), x2.get(), y2.get(), true, PyNumber_Subtract, w.get())
        : drawShifted(painter, x1.get(), y1.get(), x2.get(), y2.get(), true, PyNumber_Add, w.get()) &&
              drawShifted(painter, x1.get(), y1.get(), x2.get(), y2.get(), false, PyNumber_Subtract, w.get());
    if (!drawn) return nullptr;
    Py_RETURN_NONE;
}

const auto drawParameters = parameters("OO:draw", "painter", "transformer");

/// The drawers' shared (painter, transformer) arguments.
bool drawArgs(const CallArgs& args, PyObject*& painter, PyObject*& transformer) {
    Arguments<2> a{};
    if (!match(drawParameters, args, a)) return false;
    // Both pointers are borrowed from the call's arguments and stay valid only while that call
    // runs.
    painter = a[0];
    transformer = a[1];
    return true;
}

// Captured by a line drawer, in tuple order.
enum : Py_ssize_t { kLineP1, kLineP2, kLinePen };

PyObject* lineDraw(PyObject* rec, const CallArgs& args) {
    PyObject *painter, *transformer;
    if (!drawArgs(args, painter, transformer)) return nullptr;
    // The pen is set before anything else, as the painter is shared with the drawers that ran
    // earlier and may still hold their pen.
    if (!callMethod(painter, nSetPen, PyTuple_GET_ITEM(rec, kLinePen))) return nullptr;
    // Found by name at each draw, so a replaced module global is used by closures that already
    // exist.
    Ref f = global(nUnderDrawline);
    if (!f) return nullptr;
    if (!call(f.get(), painter, PyTuple_GET_ITEM(rec, kLineP1), PyTuple_GET_ITEM(rec, kLineP2), transformer)) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef lineDrawDef = function<eLineDraw, lineDraw>("draw");

const auto lineDrawerParameters = parameters("OOO:lineDrawer", "p1", "p2", "pen");

PyObject* lineDrawer(PyObject*, const CallArgs& args) {
    Arguments<3> a{};
    if (!match(lineDrawerParameters, args, a)) return nullptr;
    auto [p1, p2, pen] = a;
    // Nothing is drawn yet: the tuple holds references to the three objects, in the order of the
    // enum above, and lineDraw() reads them when the closure is called. The points are not copied,
    // so later changes to them show.
    return closure(&lineDrawDef, Ref::steal(PyTuple_Pack(3, p1, p2, pen))).release();
}

// --- dots ------------------------------------------------------------------

/// A pixel coordinate or a step count as a 32-bit signed integer.
bool toInt32(Borrowed o, long& out) {
    out = intAsLong(o);
    // -1 is a valid value too, so it counts as a failure only with an exception pending.
    if (out == -1 && PyErr_Occurred()) return false;
    // Needed where long has 64 bits: 2147483648 raises OverflowError, while -2147483648 still
    // passes. The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit
    // long.
    if (out < -2147483647L - 1 || out > 2147483647L) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return false;
    }
    return true;
}

/// painter.drawPoint(x, y); a point too far out is looked up and not called.
bool paintPoint(Borrowed painter, Borrowed x, Borrowed y) {
    double a, b;
    if (coordinate(x, a) && coordinate(y, b) && !vorlith::clip::pointAsGiven(a, b)) {
        // The lookup alone decides the result: a painter without drawPoint fails here as it would
        // in the call, and otherwise the skipped point counts as drawn.
        return bool(attr(painter, nDrawPoint));
    }
    return bool(callMethod(painter, nDrawPoint, x, y));
}

/// painter.drawPoint(x + shift-by-w, y) where the dot's reach passes an edge.
bool paintCopy(Borrowed painter, Borrowed x, Borrowed y, Borrowed penSize, Borrowed w) {
    // With w = 512 and a pen size of 8, a dot at x = 508 reaches 516 and gets a copy at -4, and
    // one at x = 3 reaches -5 and gets a copy at 515. At x = 504 the reach is exactly 512 and
    // there is no copy.
    Ref right = Ref::steal(PyNumber_Add(x, penSize));
    if (!right) return false;
    const int pastRight = PyObject_RichCompareBool(right.get(), w, Py_GT);
    if (pastRight < 0) return false;
    // Returns from here, so a dot gets one copy at most, and the right edge wins when the pen
    // reaches past both.
    if (pastRight) {
        Ref shifted = Ref::steal(PyNumber_Subtract(x, w));
        return shifted && paintPoint(painter, shifted.get(), y);
    }
    Ref left = Ref::steal(PyNumber_Subtract(x, penSize));
    if (!left) return false;
    const int pastLeft = PyObject_RichCompareBool(left.get(), ints.zero, Py_LT);
    // Zero means no copy is needed, which is success; a negative value is a failed comparison.
    if (pastLeft <= 0) return pastLeft == 0;
    Ref shifted = Ref::steal(PyNumber_Add(x, w));
    return shifted && paintPoint(painter, shifted.get(), y);
}

// Maps the point, paints it, and paints the copy across the seam if the transformer wraps. This is
// a plain C++ helper, so it reports failure as false with the exception set, and dotDraw() adds
// its traceback entry.
bool drawPoint(Borrowed p, Borrowed painter, Borrowed penSize, Borrowed transformer) {
    Ref xy = call(transformer, p);
    Ref px, py;
    if (!xy || !unpack2(xy.get(), px, py)) return false;
    long ix, iy;
    // Both coordinates are converted before anything is painted, so a point out of range raises
    // without leaving a dot. New Python ints are then made from them, and the painter and
    // paintCopy() work with those.
    if (!toInt32(px.get(), ix) || !toInt32(py.get(), iy)) return false;
    Ref w = attr(transformer, nWidth);
    if (!w) return false;
    Ref x = Ref::steal(intFromLong(ix));
    Ref y = Ref::steal(intFromLong(iy));
    if (!x || !y || !paintPoint(painter, x.get(), y.get())) return false;
    const int wraps = wrapsX(transformer);
    if (wraps <= 0) return wraps == 0;
    return paintCopy(painter, x.get(), y.get(), penSize, w.get());
}

// Captured by a dot drawer, in tuple order.
enum : Py_ssize_t { kDotPen, kDotPenSize, kDotPoints };

PyObject* dotDraw(PyObject* rec, const CallArgs& args) {
    PyObject *painter, *transformer;
    if (!drawArgs(args, painter, transformer)) return nullptr;
    if (!callMethod(painter, nSetPen, PyTuple_GET_ITEM(rec, kDotPen))) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(PyTuple_GET_ITEM(rec, kDotPoints)));
    if (!it) return nullptr;
    while (Ref p = Ref::steal(PyIter_Next(it.get()))) {
        // traced() adds the entry for _drawPoint first and the wrapper adds the one for draw
        // afterwards, so the traceback reads from the inside out.
        if (!traced(drawPoint(p.get(), painter, PyTuple_GET_ITEM(rec, kDotPenSize), transformer), eDrawPoint)) {
            return nullptr;
        }
    }
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef dotDrawDef = function<eDotDraw, dotDraw>("draw");

const auto dotDrawerParameters = parameters("OOO:dotDrawer", "points", "pen", "penSize");

PyObject* dotDrawer(PyObject*, const CallArgs& args) {
    Arguments<3> a{};
    if (!match(dotDrawerParameters, args, a)) return nullptr;
    auto [points, pen, penSize] = a;
    // The tuple order differs from the parameter order: points come last, as the enum above
    // dotDraw() says. They are captured as given and iterated at each draw, so a list changed
    // later is drawn as changed.
    return closure(&dotDrawDef, Ref::steal(PyTuple_Pack(3, pen, penSize, points))).release();
}

// --- spline ----------------------------------------------------------------

/// Vec2(*p), Vec2 looked up now.
Ref vec2From(Borrowed p) {
    Ref cls = global(nVec2);
    if (!cls) return cls;
    // Accepts any iterable, so a point may be a tuple, a list or another vector; its length
    // decides how many arguments Vec2 receives.
    Ref components = Ref::steal(PySequence_Tuple(p));
    if (!components) return components;
    return Ref::steal(PyObject_Call(cls.get(), components.get(), nullptr));
}

/// v * w, w as a new Python float.
Ref weighted(Borrowed v, double w) {
    Ref weight = Ref::steal(PyFloat_FromDouble(w));
    if (!weight) return weight;
    return Ref::steal(PyNumber_Multiply(v, weight.get()));
}

/// (m2 * h1 + p32 * h2) + m3 * h3 at t.
Ref spline(Borrowed m2, Borrowed p32, Borrowed m3, float t) {
    // The powers are taken in single precision and the weights summed in double; changing either
    // alters the last digits. At t = 0.5 the weights h1, h2, h3 are 0.125, 0.5 and -0.125. At t =
    // 1 they are 0, 1 and 0, so the offset is p32 and the segment ends exactly one difference on
    // from its start.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const double h1 = double(t) + (double(t3) - (double(t2) + double(t2)));
    const double h2 = double(t3) * -2.0 + double(t2) * 3.0;
    const double h3 = double(t3) - double(t2);
    Ref a = weighted(m2, h1);
    if (!a) return a;
    Ref b = weighted(p32, h2);
    if (!b) return b;
    Ref ab = Ref::steal(PyNumber_Add(a.get(), b.get()));
    if (!ab) return ab;
    Ref c = weighted(m3, h3);
    if (!c) return c;
    return Ref::steal(PyNumber_Add(ab.get(), c.get()));
}

/// wrapSubtract(a, b, wrapX), looked up now.
Ref difference(Borrowed a, Borrowed b, Borrowed wrapX) {
    Ref f = global(nWrapSubtract);
    if (!f) return f;
    return call(f.get(), a, b, wrapX);
}

/// (a + b) *= c.
Ref tangent(Borrowed a, Borrowed b, Borrowed c) {
    Ref sum = Ref::steal(PyNumber_Add(a, b));
    if (!sum) return sum;
    // The product is formed in place on the sum, so as long as + returns a new object the inputs
    // stay untouched. splitSegment() relies on that, because it uses p32 again after the first
    // tangent.
    return Ref::steal(PyNumber_InPlaceMultiply(sum.get(), c));
}

/// vecs[(i + offset) mod count].
Ref neighbour(Borrowed vecs, Py_ssize_t i, Py_ssize_t offset, Py_ssize_t count) {
    // C++ keeps the sign of the dividend, so -1 % 4 is -1 and needs the correction to 3. Going
    // forwards, i = 3 with offset 2 gives 5 % 4 = 1. `count` must not be zero, which splineSplit()
    // ensures.
    Py_ssize_t k = (i + offset) % count;
    if (k < 0) k += count;
    return Ref::steal(PySequence_GetItem(vecs, k));
}

// Appends the curve from p2 to p3, with p1 and p4 shaping the tangents at its two ends. Indices
// wrap round, so the points form a closed loop; with just two points, p1 and p3 are the same one.
bool splitSegment(Borrowed vecs, Py_ssize_t i, Py_ssize_t count, Borrowed wrapX, Borrowed c, long steps,
                  Borrowed points) {
    Ref p2 = Ref::steal(PySequence_GetItem(vecs, i));
    if (!p2) return false;
    Ref p1 = neighbour(vecs, i, -1, count);
    if (!p1) return false;
    Ref p3 = neighbour(vecs, i, 1, count);
    if (!p3) return false;
    Ref p4 = neighbour(vecs, i, 2, count);
    if (!p4) return false;
    // With wrapping, the differences take the short way round, so the curve may leave the 0 to 1
    // range: from x = 0.875 to x = 0.125 the difference is 0.25, and the segment ends at 1.125,
    // not 0.125.
    Ref p32 = difference(p3.get(), p2.get(), wrapX);
    if (!p32) return false;
    Ref back = difference(p2.get(), p1.get(), wrapX);
    if (!back) return false;
    Ref m2 = tangent(p32.get(), back.get(), c);
    if (!m2) return false;
    Ref ahead = difference(p4.get(), p3.get(), wrapX);
    if (!ahead) return false;
    Ref m3 = tangent(ahead.get(), p32.get(), c);
    if (!m3) return false;
    // Starts at 1 because t = 0 would repeat p2, where the previous segment ended. With 4 steps t
    // is 0.25, 0.5, 0.75 and 1; zero or negative steps add nothing. The long long counter can pass
    // the largest 32-bit step count without overflow.
    for (long long tx = 1; tx <= steps; ++tx) {
        const float t = static_cast<float>(static_cast<double>(tx) / steps);
        Ref offset = traced(spline(m2.get(), p32.get(), m3.get(), t), eSpline);
        if (!offset) return false;
        Ref p = Ref::steal(PyNumber_Add(p2.get(), offset.get()));
        if (!p || appendToList(points, p.get()) < 0) return false;
    }
    return true;
}

const auto splineSplitParameters = parameters("OO|OO:splineSplit", "vecs", "wrapX", "tension", "steps");

PyObject* splineSplit(PyObject*, const CallArgs& args) {
    Arguments<4> a{};
    if (!match(splineSplitParameters, args, a)) return nullptr;
    auto [vecs, wrapXArg, tensionArg, stepsArg] = a;
    // Converted in parameter order, as the declared conversions run.
    const int wrap = PyObject_IsTrue(wrapXArg);
    if (wrap < 0) return nullptr;
    float tension = 0.0f;
    if (tensionArg && !toFloat32(tensionArg, tension)) return nullptr;
    long steps = 40;
    if (stepsArg && !toInt32(stepsArg, steps)) return nullptr;
    // None gets past this test, but PyObject_Length() then raises a TypeError for it. Beyond that
    // point `vecs` is an exact list, which PyList_GET_SIZE needs.
    if (vecs != Py_None && !PyList_CheckExact(vecs)) {
        PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", "vecs",
                     "list", Py_TYPE(vecs)->tp_name);
        return nullptr;
    }
    const Py_ssize_t count = PyObject_Length(vecs);
    if (count < 0) return nullptr;
    if (count == 0) return PyList_New(0);
    // A single point has no segment to split, so the result is one new Vec2 made from it.
    if (count == 1) {
        Ref first = Ref::steal(PySequence_GetItem(vecs, 0));
        Ref v = first ? vec2From(first.get()) : Ref();
        if (!v) return nullptr;
        return listOf(v.get());
    }
    // Scales both tangents of each segment: the default tension 0 gives 0.5, and tension 1 gives
    // 0, which leaves straight segments.
    Ref c = Ref::steal(PyFloat_FromDouble((1.0 - double(tension)) * 0.5));
    if (!c) return nullptr;
    Ref points = Ref::steal(PyList_New(0));
    if (!points) return nullptr;
    Borrowed wrapX = wrap ? Py_True : Py_False;
    // The size is read again on each round because the vector arithmetic can run Python code that
    // changes the list, while `count` stays as first taken. An unchanged list gives count * steps
    // points, for example 64 for 4 points and 16 steps.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(vecs); ++i) {
        if (!splitSegment(vecs, i, count, wrapX, c.get(), steps, points.get())) return nullptr;
    }
    return points.release();
}

// Captured by a region drawer, in tuple order.
enum : Py_ssize_t { kRegionPen, kRegionPoints, kRegionTension };

/// [Vec2(*p) for p in points].
Ref controlPoints(Borrowed points) {
    Ref vecs = Ref::steal(PyList_New(0));
    Ref it = Ref::steal(PyObject_GetIter(points));
    // Tested together after both calls; whichever one succeeded is released by its Ref.
    if (!vecs || !it) return Ref();
    while (Ref p = Ref::steal(PyIter_Next(it.get()))) {
        Ref v = vec2From(p.get());
        if (!v || appendToList(vecs.get(), v.get()) < 0) return Ref();
    }
    if (PyErr_Occurred()) return Ref();
    return vecs;
}

PyObject* regionDraw(PyObject* rec, const CallArgs& args) {
    PyObject *painter, *transformer;
    if (!drawArgs(args, painter, transformer)) return nullptr;
    if (!callMethod(painter, nSetPen, PyTuple_GET_ITEM(rec, kRegionPen))) return nullptr;
    Ref vecs = controlPoints(PyTuple_GET_ITEM(rec, kRegionPoints));
    if (!vecs) return nullptr;
    // The outline does not contain its own start, so drawing begins at the first control point. An
    // empty region raises an IndexError here.
    Ref last = Ref::steal(PySequence_GetItem(vecs.get(), 0));
    if (!last) return nullptr;
    Ref split = global(nSplineSplit);
    if (!split) return nullptr;
    Ref wrapX = attr(transformer, nWrapX);
    if (!wrapX) return nullptr;
    // Goes through the module global like a call from Python, with 16 steps per segment in place
    // of the default 40.
    Ref outline = call(split.get(), vecs.get(), wrapX.get(), PyTuple_GET_ITEM(rec, kRegionTension), ints.sixteen);
    if (!outline) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(outline.get()));
    if (!it) return nullptr;
    while (Ref p = Ref::steal(PyIter_Next(it.get()))) {
        Ref f = global(nUnderDrawline);
        if (!f || !call(f.get(), painter, last.get(), p.get(), transformer)) return nullptr;
        // Hands the reference over, so each point ends one line and starts the next. As the spline
        // is a closed loop, the final line comes back to the first control point, possibly a whole
        // turn away when wrapping.
        last = std::move(p);
    }
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef regionDrawDef = function<eRegionDraw, regionDraw>("draw");

const auto splineRegionDrawerParameters = parameters("OO|O:splineRegionDrawer", "points", "pen", "tension");

PyObject* splineRegionDrawer(PyObject*, const CallArgs& args) {
    Arguments<3> a{};
    if (!match(splineRegionDrawerParameters, args, a)) return nullptr;
    auto [points, pen, tensionArg] = a;
    float tension = 0.0f;
    if (tensionArg && !toFloat32(tensionArg, tension)) return nullptr;
    // An omitted tension leaves tensionArg null, which must not reach PyTuple_Pack. Making a float
    // here puts 0.0 in its place and also stores a given tension in single precision.
    Ref tensionValue = Ref::steal(PyFloat_FromDouble(tension));
    if (!tensionValue) return nullptr;
    // Only with assertions on must `points` have a length, so a generator raises a TypeError here.
    // With them off a single point is accepted, and regionDraw() then draws one line from that
    // point to itself.
    if (assertionsEnabled()) {
        const Py_ssize_t n = PyObject_Size(points);
        if (n < 0) return nullptr;
        if (n <= 1) {
            PyErr_SetString(PyExc_AssertionError, "region must have at least 2 points");
            return nullptr;
        }
    }
    return closure(&regionDrawDef, Ref::steal(PyTuple_Pack(3, pen, points, tensionValue.get()))).release();
}

}  // namespace

Ref makeTransformer() {
    // Builds the class as type("Transformer", (object,), ns) would. The namespace is filled first,
    // so the class has both methods from the start. A failure at any step returns a null Ref with
    // the exception set.
    Ref bases = Ref::steal(PyTuple_Pack(1, reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
    Ref ns = Ref::steal(PyDict_New());
    if (!bases || !ns || PyDict_SetItemString(ns.get(), "__module__", moduleName) < 0) return Ref();
    // The bodies are passed already wrapped in tracedBody, as methods made by methodFunction() do
    // not go through function<>(), which does that for the table entries.
    if (!addMethod(ns.get(), "__init__", tracedBody<eTransformerInit, transformerInit>) ||
        !addMethod(ns.get(), "__call__", tracedBody<eTransformerCall, transformerCall>)) {
        return Ref();
    }
    Ref cls = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), const_cast<char*>("sOO"),
                                               "Transformer", bases.get(), ns.get()));
    return cls;
}

// The draw closures and the mapping are absent here because they need captured values and are
// bound by closure() at run time. The null entry marks the end of the table and must stay last.
PyMethodDef vorlithFunctions[] = {
    function<eWrapSubtract, wrapSubtract>("wrapSubtract"),
    function<eUnderWrapSubtract, underWrapSubtract>("_wrapSubtract"),
    function<eScaleToTex, scaleToTex>("scaleToTex"),
    function<eDrawline, drawline>("_drawline"),
    function<eLineDrawer, lineDrawer>("lineDrawer"),
    function<eDotDrawer, dotDrawer>("dotDrawer"),
    function<eSplineSplit, splineSplit>("splineSplit"),
    function<eSplineRegionDrawer, splineRegionDrawer>("splineRegionDrawer"),
    function<eDrawTex, drawTex>("drawTex"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace plain
