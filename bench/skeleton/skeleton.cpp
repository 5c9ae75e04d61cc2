// benchskeleton: the floor of a drawTex pass over the standard scene. run()
// makes exactly the host calls such a pass has to make, in the pass's order
// (attribute reads, module-global lookups, Vec2 slots, painter calls), and
// nothing else: no drawer objects are called, no arguments are matched, no
// traceback entries are kept, and plain float/int arithmetic is done in C
// doubles. bench.py times api.vorlith.drawTex against it. Shapes outside the
// standard scene (other operand types, a replaced transformer.call) are
// refused with NotImplementedError rather than handled.
#include <Python.h>

#if PY_MAJOR_VERSION < 3
#include <frameobject.h>
#endif

#include <cmath>
#include <vector>

#include "api/clip.h"
#include "bench/plain/compat.h"
#include "modkit/numbers.h"
#include "modkit/ref.h"

namespace {

using modkit::Borrowed;
using modkit::Ref;
using modkit::floatRemainder;

// Interned at import; kept for the process.
struct Names {
    PyObject* PNMImage;
    PyObject* PNMPainter;
    PyObject* Transformer;
    PyObject* Vec2;
    PyObject* wrapSubtract;
    PyObject* splineSplit;
    PyObject* underDrawline;
    PyObject* getReadXSize;
    PyObject* getReadYSize;
    PyObject* projectScale;
    PyObject* projectShift;
    PyObject* call;
    PyObject* wrapX;
    PyObject* width;
    PyObject* setPen;
    PyObject* drawLine;
    PyObject* drawPoint;
} n;

bool internNames() {
    struct { PyObject** slot; const char* text; } all[] = {
        {&n.PNMImage, "PNMImage"},         {&n.PNMPainter, "PNMPainter"},     {&n.Transformer, "Transformer"},
        {&n.Vec2, "Vec2"},                 {&n.wrapSubtract, "wrapSubtract"}, {&n.splineSplit, "splineSplit"},
        {&n.underDrawline, "_drawline"},   {&n.getReadXSize, "getReadXSize"}, {&n.getReadYSize, "getReadYSize"},
        {&n.projectScale, "projectScale"}, {&n.projectShift, "projectShift"}, {&n.call, "call"},
        {&n.wrapX, "wrapX"},               {&n.width, "width"},               {&n.setPen, "setPen"},
        {&n.drawLine, "drawLine"},         {&n.drawPoint, "drawPoint"},
    };
    for (auto& a : all) {
        *a.slot = plain::internFromString(a.text);
        if (!*a.slot) return false;
    }
    return true;
}

[[gnu::cold]] bool refuse(const char* what) {
    PyErr_Format(PyExc_NotImplementedError, "benchskeleton: %s is outside the standard scene", what);
    return false;
}

Ref steal(PyObject* o) { return Ref::adopt(o); }

#if PY_MAJOR_VERSION < 3
/// dict[name] for an interned str: the search's first probe (an empty slot
/// ends it, the name itself is found by identity), else the dict's lookup.
/// Python 2's own lookups take the longer way; this is what ours takes.
PyObject* dictItem(PyObject* dict, PyObject* name) {
    const long hash = reinterpret_cast<PyStringObject*>(name)->ob_shash;
    if (PyDict_CheckExact(dict) && hash != -1) {
        PyDictObject* d = reinterpret_cast<PyDictObject*>(dict);
        const PyDictEntry* first = &d->ma_table[static_cast<size_t>(hash) & static_cast<size_t>(d->ma_mask)];
        if (!first->me_key || first->me_key == name) return first->me_value;
    }
    return PyDict_GetItem(dict, name);
}

/// The type's part of a generic attribute lookup of one name, kept while the
/// type's version tag holds (the interpreter drops the tag when the type or
/// its bases change).
struct TypePart {
    PyTypeObject* type = nullptr;
    unsigned int tag = 0;
    PyObject* value = nullptr;  // borrowed from the type
};

PyObject* typePart(PyTypeObject* t, PyObject* name, TypePart& memo) {
    const bool tagged = PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG);
    if (tagged && memo.type == t && memo.tag == t->tp_version_tag) return memo.value;
    PyObject* value = _PyType_Lookup(t, name);
    if (PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG)) memo = {t, t->tp_version_tag, value};
    return value;
}

/// obj.<name>: the generic lookup's answer where the type has no such
/// attribute and the instance dict has it, without its repeated type
/// lookup; anything else the interpreter's own lookup.
Ref attr(PyObject* obj, PyObject* name, TypePart& memo) {
    PyTypeObject* t = Py_TYPE(obj);
    if (t->tp_getattro == PyObject_GenericGetAttr && t->tp_dictoffset > 0 && !typePart(t, name, memo)) {
        PyObject* dict = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + t->tp_dictoffset);
        if (PyObject* value = dict ? dictItem(dict, name) : nullptr) return Ref::borrow(value);
    }
    return steal(PyObject_GetAttr(obj, name));
}
#else
PyObject* dictItem(PyObject* dict, PyObject* name) { return PyDict_GetItem(dict, name); }

struct TypePart {};  // Python 3's own lookup keeps a method cache and reads instance values in place

Ref attr(PyObject* obj, PyObject* name, TypePart&) { return steal(PyObject_GetAttr(obj, name)); }
#endif

// One per name read on the transformer or called on the painter.
struct {
    TypePart call, wrapX, width, setPen, drawLine, drawPoint;
} parts;

/// A module global of the pass, looked up in its module's dict now (the
/// host may have rebound it since the last lookup).
Ref global(Borrowed ns, PyObject* name) {
    const Borrowed item = dictItem(ns, name);
    Ref found = Ref::borrow(item);
    if (!found) PyErr_SetObject(PyExc_NameError, name);
    return found;
}

/// An exact float, or an int the float operators take exactly.
bool plainNumber(Borrowed o, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
#if PY_MAJOR_VERSION >= 3
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (overflow || (v >> 48) > 0 || (v >> 48) < -1) return false;
#else
    if (!PyInt_CheckExact(o)) return false;
    const long v = PyInt_AS_LONG(o);
    if ((v >> 48) > 0 || (v >> 48) < -1) return false;
#endif
    out = static_cast<double>(v);
    return true;
}

bool smallInt(Borrowed o, long& out) {
#if PY_MAJOR_VERSION >= 3
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    out = PyLong_AsLongAndOverflow(o, &overflow);
    return !overflow;
#else
    if (!PyInt_CheckExact(o)) return false;
    out = PyInt_AS_LONG(o);
    return true;
#endif
}

/// bool(o), True and False without asking.
int truth(Borrowed o) {
    if (o == Py_True) return 1;
    if (o == Py_False || o == Py_None) return 0;
    return PyObject_IsTrue(o);
}

// ---------------------------------------------------------------------------
// Painter calls: painter.<name>(args) looked up on the painter now
// ---------------------------------------------------------------------------

#if PY_MAJOR_VERSION >= 3
/// argv[0] is the painter. The interpreter's own method call: the type's
/// attribute (through its method cache) unless the instance dict has the
/// name, then the function called with the painter first, no bound method.
Ref paint(PyObject* name, TypePart&, PyObject* const* argv, std::size_t argc) {
    return steal(PyObject_VectorcallMethod(name, argv, argc, nullptr));
}
#else
/// argv[0] is the painter. What the interpreter's attribute lookup would bind
/// (a function of the type, the instance dict not having the name), run as
/// its fast call runs a plain function: a frame filled from the arguments.
/// Anything else goes through the bound method.
Ref paint(PyObject* name, TypePart& memo, PyObject* const* argv, std::size_t argc) {
    PyObject* self = argv[0];
    PyTypeObject* type = Py_TYPE(self);
    if (type->tp_getattro == PyObject_GenericGetAttr) {
        PyObject* f = typePart(type, name, memo);
        if (f && PyFunction_Check(f)) {
            PyObject** dict = _PyObject_GetDictPtr(self);
            PyCodeObject* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f));
            if ((!dict || !*dict || !dictItem(*dict, name)) && !PyFunction_GET_DEFAULTS(f) &&
                code->co_argcount == static_cast<int>(argc) &&
                code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE)) {
                Ref held = Ref::borrow(f);
                PyThreadState* state = PyThreadState_GET();
                Ref frame = steal(reinterpret_cast<PyObject*>(PyFrame_New(state, code, PyFunction_GET_GLOBALS(f),
                                                                          nullptr)));
                if (!frame) return Ref();
                PyObject** locals = reinterpret_cast<PyFrameObject*>(frame.get())->f_localsplus;
                for (std::size_t i = 0; i < argc; ++i) locals[i] = Ref::borrow(argv[i]).release();
                Ref result = steal(PyEval_EvalFrameEx(reinterpret_cast<PyFrameObject*>(frame.get()), 0));
                ++state->recursion_depth;  // as the interpreter guards a frame's release
                frame = Ref();
                --state->recursion_depth;
                return result;
            }
        }
    }
    Ref method = steal(PyObject_GetAttr(self, name));
    if (!method) return method;
    Ref args = steal(PyTuple_New(static_cast<Py_ssize_t>(argc - 1)));
    if (!args) return args;
    for (std::size_t i = 1; i < argc; ++i) PyTuple_SET_ITEM(args.get(), i - 1, Ref::borrow(argv[i]).release());
    return steal(PyObject_Call(method.get(), args.get(), nullptr));
}
#endif

// ---------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------

constexpr int kSteps = 16;  // subdivisions per outline segment, as the region drawers ask

/// What the pass's mapping function captured: (width, height, s, f).
PyObject* mapping(PyObject* rec, PyObject* p) {
    Ref p0 = steal(PySequence_GetItem(p, 0));
    Ref x = p0 ? steal(PyNumber_Multiply(p0.get(), PyTuple_GET_ITEM(rec, 0))) : Ref();
    Ref p1 = x ? steal(PySequence_GetItem(p, 1)) : Ref();
    Ref f2 = p1 ? steal(PySequence_GetItem(PyTuple_GET_ITEM(rec, 3), 2)) : Ref();
    Ref y = f2 ? steal(PyNumber_Add(p1.get(), f2.get())) : Ref();
    Ref s2 = y ? steal(PySequence_GetItem(PyTuple_GET_ITEM(rec, 2), 2)) : Ref();
    y = s2 ? steal(PyNumber_Multiply(y.get(), s2.get())) : Ref();
    y = y ? steal(PyNumber_Multiply(y.get(), PyTuple_GET_ITEM(rec, 1))) : Ref();
    return y ? PyTuple_Pack(2, x.get(), y.get()) : nullptr;
}

PyMethodDef mappingDef = {"transformer", mapping, METH_O, nullptr};

struct Pass {
    Borrowed ns;  // the module dict the pass's globals live in
    Ref painter;
    Ref mapping;
    Ref transformer;
    double width = 0, height = 0, shift2 = 0, scale2 = 0;
    Ref weights[kSteps * 3];  // the Hermite weights of each step, as Python floats
    std::vector<Ref> vecs;     // a region's control points
    std::vector<Ref> outline;  // its subdivided outline
};

/// transformer(p) into x, y: Transformer.__call__ reads self.call, the
/// pass's own mapping reads p[0] and p[1] through the sequence slot.
bool mapEnd(Pass& ps, Borrowed p, double& x, double& y) {
    Ref f = attr(ps.transformer.get(), n.call, parts.call);
    if (!f) return false;
    if (f.get() != ps.mapping.get()) return refuse("a replaced transformer.call");
    PySequenceMethods* s = Py_TYPE(p)->tp_as_sequence;
    if (!s || !s->sq_item) return refuse("a point without the sequence slot");
    Ref p0 = steal(s->sq_item(p, 0));
    if (!p0) return false;
    if (!PyFloat_CheckExact(p0.get())) return refuse("a non-float component");
    x = PyFloat_AS_DOUBLE(p0.get()) * ps.width;
    Ref p1 = steal(s->sq_item(p, 1));
    if (!p1) return false;
    if (!PyFloat_CheckExact(p1.get())) return refuse("a non-float component");
    y = ((PyFloat_AS_DOUBLE(p1.get()) + ps.shift2) * ps.scale2) * ps.height;
    return true;
}

/// transformer.<name> as a plain number.
bool transformerNumber(Pass& ps, PyObject* name, TypePart& part, Ref& object, double& value) {
    object = attr(ps.transformer.get(), name, part);
    if (!object) return false;
    if (!plainNumber(object.get(), value)) return refuse("a non-numeric transformer attribute");
    return true;
}

/// truth of transformer.wrapX, read now.
int wrapsX(Pass& ps) {
    Ref wrapX = attr(ps.transformer.get(), n.wrapX, parts.wrapX);
    return wrapX ? truth(wrapX.get()) : -1;
}

bool drawLine(Pass& ps, Borrowed x1, Borrowed y1, Borrowed x2, Borrowed y2) {
    PyObject* argv[] = {ps.painter.get(), x1, y1, x2, y2};
    return bool(paint(n.drawLine, parts.drawLine, argv, 5));
}

/// drawLine with the values (a, b, c, d) of its arguments, bounded as the
/// pass bounds it: as given, cut, or drawLine read and not called.
bool drawLineWithin(Pass& ps, double a, double b, double c, double d, Borrowed A, Borrowed B, Borrowed C,
                    Borrowed D, double w) {
    const vorlith::clip::Segment s{a, b, c, d};
    if (vorlith::clip::plainlyAsGiven(s)) return drawLine(ps, A, B, C, D);
    const double window = vorlith::clip::window(w);
    if (vorlith::clip::lineAsGiven(s, window)) return drawLine(ps, A, B, C, D);
    if (!attr(ps.painter.get(), n.drawLine, parts.drawLine)) return false;
    const vorlith::clip::Cut cut = vorlith::clip::cut(s, window);
    if (!cut.paints) return true;
    Ref ax = cut.firstMoved ? steal(PyFloat_FromDouble(cut.s.xa)) : Ref::borrow(A);
    Ref ay = cut.firstMoved ? steal(PyFloat_FromDouble(cut.s.ya)) : Ref::borrow(B);
    Ref bx = cut.secondMoved ? steal(PyFloat_FromDouble(cut.s.xb)) : Ref::borrow(C);
    Ref by = cut.secondMoved ? steal(PyFloat_FromDouble(cut.s.yb)) : Ref::borrow(D);
    return ax && ay && bx && by && drawLine(ps, ax.get(), ay.get(), bx.get(), by.get());
}

/// _drawline(painter, p1, p2, transformer).
bool drawline(Pass& ps, Borrowed p1, Borrowed p2) {
    double x1, y1, x2, y2, w = 0;
    if (!mapEnd(ps, p1, x1, y1) || !mapEnd(ps, p2, x2, y2)) return false;
    Ref wObject;
    if (!transformerNumber(ps, n.width, parts.width, wObject, w)) return false;
    const int wrap = wrapsX(ps);
    if (wrap < 0) return false;
    if (wrap) {
        if (w == 0.0) {
            PyErr_SetString(PyExc_ZeroDivisionError, "float modulo");
            return false;
        }
        x1 = floatRemainder(x1, w);
        x2 = floatRemainder(x2, w);
    }
    const bool split = wrap && std::fabs(x1 - x2) * 2.0 > w;
    Ref X1 = steal(PyFloat_FromDouble(x1)), Y1 = steal(PyFloat_FromDouble(y1));
    Ref X2 = steal(PyFloat_FromDouble(x2)), Y2 = steal(PyFloat_FromDouble(y2));
    if (!X1 || !Y1 || !X2 || !Y2) return false;
    if (!split) return drawLineWithin(ps, x1, y1, x2, y2, X1.get(), Y1.get(), X2.get(), Y2.get(), w);
    if (x1 > x2) {
        Ref right = steal(PyFloat_FromDouble(x2 + w));
        if (!right || !drawLineWithin(ps, x1, y1, x2 + w, y2, X1.get(), Y1.get(), right.get(), Y2.get(), w))
            return false;
        Ref left = steal(PyFloat_FromDouble(x1 - w));
        return left && drawLineWithin(ps, x1 - w, y1, x2, y2, left.get(), Y1.get(), X2.get(), Y2.get(), w);
    }
    Ref right = steal(PyFloat_FromDouble(x1 + w));
    if (!right || !drawLineWithin(ps, x1 + w, y1, x2, y2, right.get(), Y1.get(), X2.get(), Y2.get(), w))
        return false;
    Ref left = steal(PyFloat_FromDouble(x2 - w));
    return left && drawLineWithin(ps, x1, y1, x2 - w, y2, X1.get(), Y1.get(), left.get(), Y2.get(), w);
}

bool setPen(Pass& ps, Borrowed pen) {
    PyObject* argv[] = {ps.painter.get(), pen};
    return bool(paint(n.setPen, parts.setPen, argv, 2));
}

/// The 32-bit int conversion of a float.
bool int32Of(double v, long& out) {
    if (std::isnan(v)) {
        PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
        return false;
    }
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return false;
    }
    out = static_cast<long>(v);  // truncates toward zero, as int() does
    return true;
}

/// drawPoint(x, y), the values of its arguments `column` and `row`; a point
/// too far out is read and not called, as the pass does.
bool drawPointAt(Pass& ps, Borrowed x, Borrowed y, long column, long row) {
    if (!vorlith::clip::pointAsGiven(double(column), double(row))) {
        return bool(attr(ps.painter.get(), n.drawPoint, parts.drawPoint));
    }
    PyObject* argv[] = {ps.painter.get(), x, y};
    return bool(paint(n.drawPoint, parts.drawPoint, argv, 3));
}

/// _drawPoint(p, painter, penSize, transformer).
bool drawPoint(Pass& ps, Borrowed p, Borrowed penSize) {
    double x, y;
    long column, row, w;
    if (!mapEnd(ps, p, x, y) || !int32Of(x, column) || !int32Of(y, row)) return false;
    Ref wObject = attr(ps.transformer.get(), n.width, parts.width);
    if (!wObject) return false;
    if (!smallInt(wObject.get(), w)) return refuse("a non-int transformer.width");
    Ref X = steal(plain::intFromLong(column)), Y = steal(plain::intFromLong(row));
    if (!X || !Y || !drawPointAt(ps, X.get(), Y.get(), column, row)) return false;
    const int wrap = wrapsX(ps);
    if (wrap <= 0) return wrap == 0;
    double reach;
    if (!plainNumber(penSize, reach)) return refuse("a non-numeric penSize");
    long shifted;
    if (double(column) + reach > double(w)) {
        shifted = column - w;
    } else if (double(column) - reach < 0.0) {
        shifted = column + w;
    } else {
        return true;
    }
    Ref S = steal(plain::intFromLong(shifted));
    return S && drawPointAt(ps, S.get(), Y.get(), shifted, row);
}

Ref numberSlot(binaryfunc PyNumberMethods::*slot, Borrowed a, Borrowed b) {
    PyNumberMethods* m = Py_TYPE(a)->tp_as_number;
    binaryfunc f = m ? m->*slot : nullptr;
    if (!f) {
        refuse("a vector without the number slot");
        return Ref();
    }
    Ref r = steal(f(a, b));
    if (r.get() == Py_NotImplemented) {
        refuse("a vector operation its slot declines");
        return Ref();
    }
    return r;
}

Ref vecAdd(Borrowed a, Borrowed b) { return numberSlot(&PyNumberMethods::nb_add, a, b); }
Ref vecSubtract(Borrowed a, Borrowed b) { return numberSlot(&PyNumberMethods::nb_subtract, a, b); }
Ref vecScale(Borrowed a, Borrowed b) { return numberSlot(&PyNumberMethods::nb_multiply, a, b); }
Ref vecScaleInPlace(Borrowed a, Borrowed b) { return numberSlot(&PyNumberMethods::nb_inplace_multiply, a, b); }

/// Vec2(*p), Vec2 looked up now: p's items through its sequence slot up to
/// the IndexError that ends them, then the class called with the tuple.
Ref vec2Copy(Pass& ps, Borrowed p) {
    Ref cls = global(ps.ns, n.Vec2);
    if (!cls) return cls;
    PySequenceMethods* s = Py_TYPE(p)->tp_as_sequence;
    if (!s || !s->sq_item) {
        refuse("a control point without the sequence slot");
        return Ref();
    }
    Ref x = steal(s->sq_item(p, 0));
    Ref y = x ? steal(s->sq_item(p, 1)) : Ref();
    if (!y) return y;
    Ref more = steal(s->sq_item(p, 2));
    if (more) {
        refuse("a control point of more than two items");
        return Ref();
    }
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) return Ref();
    PyErr_Clear();
    Ref components = steal(PyTuple_Pack(2, x.get(), y.get()));
    if (!components) return components;
    return steal(PyObject_Call(cls.get(), components.get(), nullptr));
}

/// wrapSubtract(a, b, wrapX), wrapSubtract looked up now.
Ref wrapSubtract(Pass& ps, Borrowed a, Borrowed b, bool wrap) {
    if (!global(ps.ns, n.wrapSubtract)) return Ref();
    Ref d = vecSubtract(a, b);
    if (!d || !wrap) return d;
    PySequenceMethods* s = Py_TYPE(d.get())->tp_as_sequence;
    if (!s || !s->sq_item || !s->sq_ass_item) {
        refuse("a difference without the sequence slots");
        return Ref();
    }
    Ref x = steal(s->sq_item(d.get(), 0));
    if (!x) return x;
    if (!PyFloat_CheckExact(x.get())) {
        refuse("a non-float component");
        return Ref();
    }
    const float c = static_cast<float>(PyFloat_AS_DOUBLE(x.get()));
    double adjusted;
    if (c > 0.5f) adjusted = static_cast<double>(c) - 1.0;
    else if (c < -0.5f) adjusted = static_cast<double>(c) + 1.0;
    else return d;
    Ref value = steal(PyFloat_FromDouble(adjusted));
    if (!value || s->sq_ass_item(d.get(), 0, value.get()) < 0) return Ref();
    return d;
}

/// (a + b) *= c.
Ref tangent(Borrowed a, Borrowed b, Borrowed c) {
    Ref sum = vecAdd(a, b);
    if (!sum) return sum;
    return vecScaleInPlace(sum.get(), c);
}

/// splineSplit(vecs, wrapX, tension, 16) into ps.outline.
bool splineSplit(Pass& ps, bool wrap, double tension) {
    const std::size_t count = ps.vecs.size();
    ps.outline.clear();
    if (count < 2) return refuse("a region of fewer than two points");
    Ref c = steal(PyFloat_FromDouble((1.0 - double(static_cast<float>(tension))) * 0.5));
    if (!c) return false;
    for (std::size_t i = 0; i < count; ++i) {
        Borrowed p1 = ps.vecs[(i + count - 1) % count].get(), p2 = ps.vecs[i].get();
        Borrowed p3 = ps.vecs[(i + 1) % count].get(), p4 = ps.vecs[(i + 2) % count].get();
        Ref p32 = wrapSubtract(ps, p3, p2, wrap);
        Ref back = p32 ? wrapSubtract(ps, p2, p1, wrap) : Ref();
        Ref m2 = back ? tangent(p32.get(), back.get(), c.get()) : Ref();
        Ref ahead = m2 ? wrapSubtract(ps, p4, p3, wrap) : Ref();
        Ref m3 = ahead ? tangent(ahead.get(), p32.get(), c.get()) : Ref();
        if (!m3) return false;
        for (int step = 0; step < kSteps; ++step) {
            Ref* w = &ps.weights[step * 3];
            Ref a = vecScale(m2.get(), w[0].get());
            Ref b = a ? vecScale(p32.get(), w[1].get()) : Ref();
            Ref ab = b ? vecAdd(a.get(), b.get()) : Ref();
            Ref cc = ab ? vecScale(m3.get(), w[2].get()) : Ref();
            Ref offset = cc ? vecAdd(ab.get(), cc.get()) : Ref();
            Ref p = offset ? vecAdd(p2, offset.get()) : Ref();
            if (!p) return false;
            ps.outline.push_back(std::move(p));
        }
    }
    return true;
}

/// A region drawer's draw(painter, transformer).
bool drawRegion(Pass& ps, Borrowed points, Borrowed pen, Borrowed tension) {
    if (!setPen(ps, pen)) return false;
    if (!PyList_CheckExact(points) || !PyFloat_CheckExact(tension)) return refuse("a region not of the scene's shape");
    ps.vecs.clear();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(points); ++i) {
        Ref v = vec2Copy(ps, PyList_GET_ITEM(points, i));
        if (!v) return false;
        ps.vecs.push_back(std::move(v));
    }
    if (ps.vecs.empty()) return refuse("an empty region");
    Ref last = Ref::borrow(ps.vecs[0]);
    if (!global(ps.ns, n.splineSplit)) return false;
    const int wrap = wrapsX(ps);
    if (wrap < 0 || !splineSplit(ps, wrap, PyFloat_AS_DOUBLE(tension))) return false;
    for (Ref& p : ps.outline) {
        if (!global(ps.ns, n.underDrawline) || !drawline(ps, last.get(), p.get())) return false;
        last = Ref::borrow(p);
    }
    return true;
}

/// A line drawer's draw(painter, transformer).
bool drawLineDrawer(Pass& ps, Borrowed p1, Borrowed p2, Borrowed pen) {
    return setPen(ps, pen) && global(ps.ns, n.underDrawline) && drawline(ps, p1, p2);
}

/// A dot drawer's draw(painter, transformer).
bool drawDots(Pass& ps, Borrowed points, Borrowed pen, Borrowed penSize) {
    if (!setPen(ps, pen)) return false;
    if (!PyList_CheckExact(points)) return refuse("dots not in a list");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(points); ++i) {
        if (!drawPoint(ps, PyList_GET_ITEM(points, i), penSize)) return false;
    }
    return true;
}

/// The Hermite weights of each step, worked out as the region drawers' spline does.
bool makeWeights(Pass& ps) {
    for (int tx = 1; tx <= kSteps; ++tx) {
        const float t = static_cast<float>(static_cast<double>(tx) / kSteps);
        const float t2 = t * t;
        const float t3 = t2 * t;
        const double h[3] = {double(t) + (double(t3) - (double(t2) + double(t2))),
                             double(t3) * -2.0 + double(t2) * 3.0, double(t3) - double(t2)};
        for (int k = 0; k < 3; ++k) {
            ps.weights[(tx - 1) * 3 + k] = steal(PyFloat_FromDouble(h[k]));
            if (!ps.weights[(tx - 1) * 3 + k]) return false;
        }
    }
    return true;
}

/// The third item of an exact tuple of plain numbers, as the mapping reads it.
bool thirdOf(Borrowed t, double& out) {
    if (!PyTuple_CheckExact(t) || PyTuple_GET_SIZE(t) < 3) return refuse("a projection that is not a tuple");
    if (!plainNumber(PyTuple_GET_ITEM(t, 2), out)) return refuse("a non-numeric projection");
    return true;
}

/// draw(item...) for each item of a scene part, a list of triples.
bool each(Borrowed list, bool (*draw)(Pass&, Borrowed, Borrowed, Borrowed), Pass& ps) {
    if (!PyList_CheckExact(list)) return refuse("a scene part that is not a list");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        Borrowed d = PyList_GET_ITEM(list, i);
        if (!PyTuple_CheckExact(d) || PyTuple_GET_SIZE(d) != 3) return refuse("a drawer that is not a triple");
        if (!draw(ps, PyTuple_GET_ITEM(d, 0), PyTuple_GET_ITEM(d, 1), PyTuple_GET_ITEM(d, 2))) return false;
    }
    return true;
}

bool pass(Pass& ps, Borrowed win, Borrowed regions, Borrowed lines, Borrowed dots) {
    Ref img = steal(PyObject_GetAttr(win, n.PNMImage));
    if (!img) return false;
    Ref painterClass = global(ps.ns, n.PNMPainter);
    if (!painterClass) return false;
    ps.painter = steal(PyObject_CallFunctionObjArgs(painterClass.get(), img.get(), nullptr));
    if (!ps.painter) return false;
    Ref width = steal(PyObject_CallMethodObjArgs(img.get(), n.getReadXSize, nullptr));
    if (!width) return false;
    Ref height = steal(PyObject_CallMethodObjArgs(img.get(), n.getReadYSize, nullptr));
    if (!height) return false;
    Ref s = steal(PyObject_GetAttr(win, n.projectScale));
    if (!s) return false;
    Ref f = steal(PyObject_GetAttr(win, n.projectShift));
    if (!f) return false;
    if (!plainNumber(width.get(), ps.width) || !plainNumber(height.get(), ps.height)) {
        return refuse("a non-int image size");
    }
    if (!thirdOf(f.get(), ps.shift2) || !thirdOf(s.get(), ps.scale2)) return false;
    Ref captured = steal(PyTuple_Pack(4, width.get(), height.get(), s.get(), f.get()));
    if (!captured) return false;
    ps.mapping = steal(PyCFunction_NewEx(&mappingDef, captured.get(), nullptr));
    if (!ps.mapping) return false;
    Ref transformerClass = global(ps.ns, n.Transformer);
    if (!transformerClass) return false;
    ps.transformer = steal(PyObject_CallFunctionObjArgs(transformerClass.get(), ps.mapping.get(), Py_True,
                                                        width.get(), nullptr));
    if (!ps.transformer || !makeWeights(ps)) return false;
    return each(regions, drawRegion, ps) && each(lines, drawLineDrawer, ps) && each(dots, drawDots, ps);
}

PyObject* run(PyObject*, PyObject* args) {
    PyObject *win, *regions, *lines, *dots, *ns;
    if (!PyArg_ParseTuple(args, "OOOOO!:run", &win, &regions, &lines, &dots, &PyDict_Type, &ns)) return nullptr;
    Pass ps;
    ps.ns = ns;
    if (!pass(ps, win, regions, lines, dots)) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef runDef = {
    "run", run, METH_VARARGS,
    "run(win, regions, lines, dots, namespace)\n\n"
    "The host calls of a drawTex pass over the scene, globals looked up in `namespace` (a module's\n"
    "dict): regions are (points, pen, tension), lines (p1, p2, pen), dots (points, pen, penSize)."};

Ref initialise() {
    Ref module = steal(plain::createModule("benchskeleton", "The floor of a drawTex pass, for bench.py."));
    if (!module || !internNames()) return Ref();
    Ref f = steal(PyCFunction_NewEx(&runDef, nullptr, nullptr));
    if (!f || PyModule_AddObject(module.get(), "run", f.release()) < 0) return Ref();
    return module;
}

}  // namespace

PLAIN_MODULE_INIT(benchskeleton) {
    PyObject* module = initialise().release();
    PLAIN_INIT_RETURN(module);
}
