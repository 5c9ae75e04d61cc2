// api.vorlith: repaints a model's texture from an ordered list of drawers, and
// the seam-aware vector arithmetic behind them (at Python level and as two
// C-level entry points published in __pyx_capi__).
//
// Projected x runs across the texture from 0 to 1 and wraps: x = 1 meets x = 0
// at the seam. Every module-level name a function uses is looked up when the
// statement runs, so host code may rebind it.
#include <array>
#include <cstring>

#include "api/clip.h"
#include "api/model/model.h"
#include "api/vorlith_capi.h"
#include "modkit/function.h"
#include "modkit/imports.h"
#include "modkit/lookup.h"
#include "modkit/methods.h"
#include "modkit/module.h"
#include "modkit/record.h"

namespace {

using namespace modkit;
using model::vec2;
namespace clip = vorlith::clip;

const ModuleInfo kModule{"vorlith", "api.vorlith", "api\\vorlith.cpp", "init api.vorlith"};

// Names looked up or called at run time, interned at import.
const Name nWrapSubtract{"wrapSubtract"};
const Name nWrapX{"wrapX"};
const Name nWidth{"width"};
const Name nSetPen{"setPen"};
const Name nProjectScale{"projectScale"};

// ---------------------------------------------------------------------------
// Seam arithmetic: wrapSubtract, _wrapSubtract, scaleToTex and the C-level
// entry points
// ---------------------------------------------------------------------------

namespace seam {

const Name nGetModelTexture{"getModelTexture"};
const Name nGetXSize{"getXSize"};
const Name nGetYSize{"getYSize"};

/// The seam rule on an x difference: strictly past half a period it wraps,
/// once; exactly +-0.5 and NaN stay as they are.
inline float wrapped(float dx) {
    // Written as a select so that it compiles without branches: the C-level
    // entry points sit in host loops over many vertices.
    const float shift = dx > 0.5f ? 1.0f : (dx < -0.5f ? -1.0f : 0.0f);
    return dx - shift;
}

// The record as a two-lane vector, so both differences are one instruction.
typedef float Lanes __attribute__((vector_size(sizeof(vec2))));

inline Lanes lanes(vec2 v) {
    Lanes l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

inline vec2 record(Lanes l) {
    vec2 v;
    std::memcpy(&v, &l, sizeof v);
    return v;
}

vec2 cWrapSubtract(vec2 p1, vec2 p2) {
    Lanes d = lanes(p1) - lanes(p2);
    d[0] = wrapped(d[0]);
    return record(d);
}

/// `out` may point at the storage either input was copied from.
void cWrapSubtractInPlace(vec2 p1, vec2 p2, vec2* out) {
    out->x = p1.x - p2.x;
    out->y = p1.y - p2.y;
    out->x = wrapped(out->x);
}

// The capsule names consumers check, from the header they include.
const char kWrapSubtractSig[] = VORLITH_CWRAPSUBTRACT_SIGNATURE;
const char kWrapSubtractInPlaceSig[] = VORLITH_CWRAPSUBTRACTINPLACE_SIGNATURE;

Result wrapSubtract(Borrowed p1, Borrowed p2, Borrowed wrapX) {
    const bool wraps = STEP(py::truth(wrapX));
    Ref d = STEP(py::subtract(p1, p2));
    if (!wraps) return d;
    Ref x = STEP(py::pointItem(d, 0));
    const float c = STEP(py::float32(x));
    // Worked out in double from the single-precision value: the adjusted x
    // carries float32 precision even where d holds doubles.
    double adjusted;
    if (c > 0.5f) adjusted = static_cast<double>(c) - 1.0;
    else if (c < -0.5f) adjusted = static_cast<double>(c) + 1.0;
    else return d;
    Ref value = STEP(py::number(adjusted));
    STEP(py::setItem(d, 0, value));
    return d;
}

Function<wrapSubtract> wrapSubtractFn{"wrapSubtract", {"p1", "p2", optional("wrapX", Singleton::True)},
    "wrapSubtract(p1, p2, bool wrapX=True)\n\n"
    "    returns p1 - p2 with the x difference taken the short way across the seam:\n"
    "    an x difference over 0.5 loses 1, one under -0.5 gains 1 (once, compared in\n"
    "    single precision). The difference object is adjusted in place and returned;\n"
    "    y is never changed. With wrapX false the plain difference is returned.\n"
    "    "};

Result underWrapSubtract(Borrowed p1, Borrowed p2, Borrowed transformer) {
    Ref f = STEP(py::global(nWrapSubtract));
    Ref wrapX = STEP(py::attr(transformer, nWrapX));
    return STEP(wrapSubtractFn.call(f, p1, p2, wrapX));
}

Function<underWrapSubtract> underWrapSubtractFn{"_wrapSubtract", {"p1", "p2", "transformer"},
                                                "_wrapSubtract(p1, p2, transformer)"};

/// p[i] *= factor, read then written back by index.
Status scaleItem(Borrowed p, Py_ssize_t i, Borrowed factor) {
    Ref item = STEP(py::pointItem(p, i));
    Ref scaled = STEP(py::multiplyInPlace(item, factor));
    return py::setItem(p, i, scaled);
}

Result scaleToTex(Borrowed p, Borrowed win) {
    Ref tex = STEP(py::callMethod(win, nGetModelTexture));
    Ref width = STEP(py::callMethod(tex, nGetXSize));
    Ref height = STEP(py::callMethod(tex, nGetYSize));
    Ref s = STEP(py::attr(win, nProjectScale));
    STEP(scaleItem(p, 0, width));
    // p[1] is read before s[2]: p[1] *= s[2] * height.
    Ref y = STEP(py::pointItem(p, 1));
    Ref s2 = STEP(py::item(s, 2));
    Ref factor = STEP(Ref::steal(PyNumber_Multiply(s2.get(), height.get())));
    Ref scaled = STEP(py::multiplyInPlace(y, factor));
    STEP(py::setItem(p, 1, scaled));
    return none();
}

Function<scaleToTex> scaleToTexFn{"scaleToTex", {"p", "win"},
    "scaleToTex(p, win)\n\n"
    "    converts a vector describing a delta (praabably from wrapSubtract) into pixel units.\n"
    "    This is pretty much only useful for getting distances in texture pixels between points on a model.\n"
    "    Useful for things like seeing if the user clicked near enough to a drawn dot to be on it.\n"
    "    "};

}  // namespace seam

// ---------------------------------------------------------------------------
// Render pass: Transformer and drawTex
// ---------------------------------------------------------------------------

namespace render {

// Names the render pass reads, looks up or calls.
const Name nCall{"call"};
const Name nObject{"object"};
const Name nPNMImage{"PNMImage"};
const Name nPNMPainter{"PNMPainter"};
const Name nTransformer{"Transformer"};
const Name nGetReadXSize{"getReadXSize"};
const Name nGetReadYSize{"getReadYSize"};
const Name nProjectShift{"projectShift"};
const Name nDunderCall{"__call__"};
const Name nDunderModule{"__module__"};
const Name nDunderQualname{"__qualname__"};
const Name nDunderDoc{"__doc__"};
const Name nDunderInit{"__init__"};

// What the mapping function of one pass captured, in the order the pass reads it.
RecordType drawTexRecord{"api.vorlith.drawTex.<locals>", "width", "height", "s", "f"};
enum : std::size_t { kWidth, kHeight, kScale, kShift };

using Point = std::array<Number, 2>;

/// The mapping function's body: transformer(p) = (p[0] * width, ((p[1] +
/// f[2]) * s[2]) * height), each operand fetched just before its operation;
/// it never wraps or rounds. The two values, worked out in `xy`, go to
/// `finish`: the pair made, or nothing more for a caller that would unpack
/// the pair at once.
///
/// Where the record keeps its numbers as doubles (keepPlainNumbers), a
/// component that is an exact float meets them directly: the very arithmetic
/// of the float operators, with nothing fetched that could fail or change.
template <class Finish>
auto mapPointBody(Borrowed rec, Borrowed p, Point& xy, Finish&& finish) -> BodyResult<decltype(finish(xy))> {
    Number& x = xy[0];
    Number& y = xy[1];
    const double* known = RecordType::derived(rec);
    Ref p0 = STEP(py::pointItem(p, 0));
    if (known && PyFloat_CheckExact(p0.get())) {
        x.setPlain(PyFloat_AS_DOUBLE(p0.get()) * known[kWidth]);
    } else {
        Borrowed width = STEP(drawTexRecord.field(rec, kWidth));
        x = Number(std::move(p0));
        STEP(x.multiply(width));
    }
    Ref p1 = STEP(py::pointItem(p, 1));
    if (known && PyFloat_CheckExact(p1.get())) {
        y.setPlain(((PyFloat_AS_DOUBLE(p1.get()) + known[kShift]) * known[kScale]) * known[kHeight]);
        return STEP(finish(xy));
    }
    Borrowed f = STEP(drawTexRecord.field(rec, kShift));
    Ref f2 = STEP(py::item(f, 2));
    y = Number(std::move(p1));
    STEP(y.add(f2));
    Borrowed s = STEP(drawTexRecord.field(rec, kScale));
    Ref s2 = STEP(py::item(s, 2));
    STEP(y.multiply(s2));
    Borrowed height = STEP(drawTexRecord.field(rec, kHeight));
    STEP(y.multiply(height));
    return STEP(finish(xy));
}

/// The third item of an exact tuple, as a plain number.
bool plainThird(Borrowed t, double& out) {
    return PyTuple_CheckExact(t) && PyTuple_GET_SIZE(t) > 2 && plainNumber(PyTuple_GET_ITEM(t, 2), out);
}

/// Keeps with the record, as doubles, the numbers the mapping reads when
/// each is a plain number that nothing can change: width, height, and the
/// third items of s and f when those are exact tuples. Nothing rebinds a
/// record's variables once the pass has set them, and numbers and tuples
/// do not change.
void keepPlainNumbers(Borrowed rec) {
    double width, height, s2, f2;
    if (plainNumber(drawTexRecord.field(rec, kWidth), width) && plainNumber(drawTexRecord.field(rec, kHeight), height) &&
        plainThird(drawTexRecord.field(rec, kScale), s2) && plainThird(drawTexRecord.field(rec, kShift), f2)) {
        RecordType::keepDerived(rec, {width, height, s2, f2});  // in field order
    }
}

/// The pair (x, y) of the two values.
Ref pair(Point& xy) {
    Ref x = STEP(xy[0].result());
    Ref y = STEP(xy[1].result());
    return STEP(py::tupleOf({x, y}));
}

/// Nothing more: the two values stay where they were worked out.
Status asTheyAre(Point&) { return ok(); }

/// The mapping function itself.
Result mapPoint(Borrowed rec, Borrowed p) {
    Point xy;
    return mapPointBody(rec, p, xy, pair);
}

Closure<mapPoint, CallForm::SingleArgument> mapPointKind{"drawTex.<locals>.transformer", {"p"}};

/// Transformer.__init__: the three attributes, in this order, as given.
Result transformerInit(Borrowed, Borrowed self, Borrowed call, Borrowed wrapX, Borrowed width) {
    STEP(py::setAttr(self, nCall, call));
    STEP(py::setAttr(self, nWrapX, wrapX));
    STEP(py::setAttr(self, nWidth, width));
    return none();
}

Method<transformerInit> transformerInitFn{"Transformer.__init__", {"self", "call", "wrapX", "width"},
                                          "Transformer.__init__(self, call, wrapX, width)"};

/// Transformer.__call__'s body: self.call read at each call, so a replaced
/// one takes effect, then called on p by `callIt`.
template <class CallIt>
auto transformerCallBody(Borrowed self, Borrowed p, CallIt&& callIt) -> BodyResult<decltype(callIt(self, p))> {
    Ref f = STEP(py::attr(self, nCall));
    return STEP(callIt(f, p));
}

/// f(p), the pass's own mapping function run directly.
Ref callMapping(Borrowed f, Borrowed p) { return mapPointKind.call(f, p); }

/// Transformer.__call__: self.call(p).
Result transformerCall(Borrowed, Borrowed self, Borrowed p) { return transformerCallBody(self, p, callMapping); }

Method<transformerCall> transformerCallFn{"Transformer.__call__", {"self", "p"}, "Transformer.__call__(self, p)"};

// The call slot the class statement gave Transformer, kept so that drawers
// can tell an unchanged Transformer.
ternaryfunc transformerCallSlot = nullptr;

// The types found to run the class's own __call__ (see runsOwnCall).
TypeFact runsOwnCallOn;

// The class itself, held so that its address names it for the process, and
// that address as a type (null if the class statement made no type).
Kept transformerClass;
PyTypeObject* transformerType = nullptr;

/// Whether calling `transformer` runs the class's own __call__: its type
/// still has the call slot the class statement gave it and still resolves
/// __call__ to the class's own function. The interpreter would then only bind
/// that function and match (self, p), which cannot fail.
bool runsOwnCall(Borrowed transformer) {
    PyTypeObject* type = Py_TYPE(transformer);
    if (runsOwnCallOn.knownFor(type)) return true;
    const bool own = transformerCallSlot && type->tp_call == transformerCallSlot &&
                     transformerCallFn.isOurs(typeLookup(type, nDunderCall));
    if (own) runsOwnCallOn.holdsFor(type);
    return own;
}

/// f(p) for a mapping function not the pass's own: out of line, so that
/// mapForEnd stays small.
[[gnu::noinline]] Ref callAnother(Borrowed f, Borrowed p) { return py::call(f, {p}); }

/// f(p) for mapEnd: the pass's own mapping function works out its two
/// values in `xy`, since the pair it would make is unpacked at once; any
/// other leaves its result in `result`.
Status mapForEnd(Borrowed f, Borrowed p, Point& xy, Ref& result) {
    if (mapPointKind.isOurs(f)) {
        Borrowed rec = mapPointKind.closureOf(f);
        return STEP(mapPointKind.within([&] { return mapPointBody(rec, p, xy, asTheyAre); }));
    }
    result = STEP(callAnother(f, p));
    return ok();
}

/// (x, y) = result, into `xy`: exactly two values. Out of line, as the
/// mapping's other callers are: the pass's own keeps mapEnd small.
[[gnu::noinline]] Status unpackEnd(Borrowed result, Point& xy) {
    std::array<Ref, 2> parts = STEP(py::unpack<2>(result));
    xy = {Number(std::move(parts[0])), Number(std::move(parts[1]))};
    return ok();
}

/// (x, y) = transformer(p) by the generic call.
[[gnu::noinline]] Status mapEndGenerically(Borrowed transformer, Borrowed p, Point& xy) {
    Ref result = STEP(py::call(transformer, {p}));
    return STEP(unpackEnd(result, xy));
}

/// (x, y) = transformer(p), into `xy`: exactly two values.
Status mapEnd(Borrowed transformer, Borrowed p, Point& xy) {
    if (!runsOwnCall(transformer)) return STEP(mapEndGenerically(transformer, p, xy));
    Ref result;
    auto callIt = [&](Borrowed f, Borrowed q) { return mapForEnd(f, q, xy, result); };
    STEP(transformerCallFn.within([&] { return transformerCallBody(transformer, p, callIt); }));
    if (!result) return ok();  // the pass's own mapping function ran: its values are in xy
    return STEP(unpackEnd(result, xy));
}

/// Transformer(...)'s init step where the class's own __init__ takes the
/// three arguments: what calling the bound __init__ does, without binding it,
/// counting the recursion levels the interpreter's own init step counts.
int initDirectly(Borrowed self, PyObject* args) noexcept {
    py::InitCallLevels levels;
    if (!levels.entered()) return -1;
    Ref result = Ref::steal(mayEnter() ? boundary(transformerInitFn.entry(), [&] {
        return transformerInit(nullptr, self, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1),
                               PyTuple_GET_ITEM(args, 2));
    }) : nullptr);
    return result ? 0 : -1;
}

/// The interpreter's own init step: `init` (type(self).__init__, found on
/// the type) bound to self and called; anything but None is refused.
[[gnu::cold]] int initGenerically(Borrowed self, PyObject* args, PyObject* kw, Borrowed init) noexcept {
    if (!init) {
        PyErr_SetObject(PyExc_AttributeError, nDunderInit.get());
        return -1;
    }
    descrgetfunc bind = Py_TYPE(init)->tp_descr_get;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
    Ref method = bind ? Ref::steal(bind(init, self, type)) : Ref::borrow(init);
    if (!method) return -1;
    Ref result = Ref::steal(PyObject_Call(method.get(), args, kw));
    if (!result) return -1;
    if (result.get() != Py_None) {
        PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(result.get())->tp_name);
        return -1;
    }
    return 0;
}

/// Transformer's init slot, in place of the interpreter's generic one (which
/// the interpreter puts back itself once __init__ is assigned on the class).
int transformerInitSlot(PyObject* self, PyObject* args, PyObject* kw) noexcept {
    Borrowed init = typeLookup(Py_TYPE(self), nDunderInit);
    if (!kw && PyTuple_GET_SIZE(args) == 3 && transformerInitFn.isOurs(init)) return initDirectly(self, args);
    return initGenerically(self, args, kw, init);
}

const char kTransformerDoc[] =
    "\n    Used to transform data in the projected coordinate system to the texture one (uv)\n"
    "    Used by drawTex\n    ";

/// class Transformer(object), made as the class statement makes it.
Ref makeTransformer(Borrowed object) {
    Ref ns = STEP(py::dict());
    Ref qualname = STEP(py::text("Transformer"));
    Ref doc = STEP(py::text(kTransformerDoc));
    Ref init = STEP(transformerInitFn.make(nullptr));
    Ref callFunction = STEP(transformerCallFn.make(nullptr));
    STEP(py::define(ns, nDunderModule, moduleNameObject()));
    STEP(py::define(ns, nDunderQualname, qualname));
    STEP(py::define(ns, nDunderDoc, doc));
    STEP(py::define(ns, nDunderInit, init));
    STEP(py::define(ns, nDunderCall, callFunction));
    Ref bases = STEP(py::tupleOf({object}));
    Ref metaclass = STEP(py::metaclassFor(ns, object));
    Ref cls = STEP(py::call(metaclass, {nTransformer.get(), bases, ns}));
    transformerClass.keep(Ref::borrow(cls));
    transformerType = PyType_Check(cls.get()) ? reinterpret_cast<PyTypeObject*>(cls.get()) : nullptr;
    transformerCallSlot = transformerType ? transformerType->tp_call : nullptr;
    if (PyType_CheckExact(cls.get())) reinterpret_cast<PyTypeObject*>(cls.get())->tp_init = transformerInitSlot;
    return cls;
}

Result drawTex(Borrowed win, Borrowed drawers) {
    Ref rec = STEP(drawTexRecord.make());
    Ref img = STEP(py::attr(win, nPNMImage));
    Ref painterClass = STEP(py::global(nPNMPainter));
    Ref painter = STEP(py::call(painterClass, {img}));
    Ref width = STEP(py::callMethod(img, nGetReadXSize));
    drawTexRecord.write(rec, kWidth, Ref::borrow(width));
    Ref height = STEP(py::callMethod(img, nGetReadYSize));
    drawTexRecord.write(rec, kHeight, std::move(height));
    Ref s = STEP(py::attr(win, nProjectScale));
    drawTexRecord.write(rec, kScale, std::move(s));
    Ref f = STEP(py::attr(win, nProjectShift));
    drawTexRecord.write(rec, kShift, std::move(f));
    keepPlainNumbers(rec);
    Ref mapping = STEP(mapPointKind.make(rec.get()));
    Ref transformerClass = STEP(py::global(nTransformer));
    Ref transformer = STEP(py::call(transformerClass, {mapping, Py_True, width}));
    // Every drawer gets the same two arguments: one tuple serves the pass. A
    // list or tuple of drawers is walked by index with its length read before
    // each item, so drawers appended during the pass run too.
    Ref drawerArgs = STEP(py::tupleOf({painter, transformer}));
    STEP(py::forEach(drawers, [&](Borrowed drawer) -> Status {
        STEP(py::checkSignals());  // a Ctrl-C during one drawer ends the pass before the next
        STEP(py::callTuple(drawer, drawerArgs));
        return ok();
    }));
    return none();
}

// Bound after Transformer.
Function<drawTex> drawTexFn{"drawTex", {"win", "drawers"},
    "drawTex(win, drawers)\n\n"
    "    drawers should be an iterable of drawers (see dotDrawer, lineDrawer etc)\n"
    "    redraws the texture for the model in the passed window using the drawers (in order)\n\n"
    "    Should be called from drawTexture event\n"
    "    "};

}  // namespace render

// ---------------------------------------------------------------------------
// Lines: _drawline and lineDrawer
// ---------------------------------------------------------------------------

namespace lines {

// Names the line drawing calls or looks up.
const Name nDrawLine{"drawLine"};
const Name nUnderDrawline{"_drawline"};
const IntConstant kTwo{2};

/// transformer.wrapX, read and tested now. `quiet`, if given, tells whether
/// reading and testing ran no Python code.
Maybe<bool> wrapsX(Borrowed transformer, bool* quiet = nullptr) {
    Ref wrapX = STEP(attribute(transformer, nWrapX, quiet, render::transformerType));
    Borrowed v = wrapX;
    if (quiet) *quiet = *quiet && (v == Py_True || v == Py_False || v == Py_None);
    return STEP(py::truth(v));
}

/// abs(x1 - x2) * 2 > w: the ends lie more than half a width apart.
/// `plainWidth` is w's value when w is a plain number (see plainNumber), else null.
Maybe<bool> crossesSeam(Number& x1, Number& x2, Borrowed w, const double* plainWidth) {
    double a, b;
    // Floats against an exact float or int: the same arithmetic without its intermediate objects.
    if (plainWidth && comparedAsDouble(w, *plainWidth) && x1.asFloat(a) && x2.asFloat(b)) {
        return std::fabs(a - b) * 2.0 > *plainWidth;
    }
    STEP(x1.toObject());
    STEP(x2.toObject());
    Ref d = STEP(py::subtract(x1.get(), x2.get()));
    Ref distance = STEP(py::absolute(d));
    Ref twice = STEP(py::multiply(distance, kTwo.get()));
    return STEP(py::greater(twice, w));
}

/// The number the painter reads from a coordinate, when it is a float or an
/// exact int. Anything else goes to the painter as it is, to be read as the
/// painter reads it.
bool coordinate(Borrowed o, double& v) noexcept {
    if (PyFloat_Check(o)) {
        v = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (plainNumber(o, v)) return true;
    if (!PyLong_CheckExact(o)) return false;
    v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // past a double: the painter raises its own OverflowError
        return false;
    }
    return true;
}

/// Whether drawLine(x1, y1, x2, y2) certainly goes on as given: the common
/// case, four exact floats within the least window, told by a few compares.
inline bool plainlyWithin(Borrowed x1, Borrowed y1, Borrowed x2, Borrowed y2) noexcept {
    if (!(PyFloat_CheckExact(x1) && PyFloat_CheckExact(y1) && PyFloat_CheckExact(x2) && PyFloat_CheckExact(y2))) {
        return false;
    }
    return clip::plainlyAsGiven({PyFloat_AS_DOUBLE(x1), PyFloat_AS_DOUBLE(y1), PyFloat_AS_DOUBLE(x2), PyFloat_AS_DOUBLE(y2)});
}

/// drawLine(x1, y1, x2, y2) through `drawLine` (the painter's method, or
/// null for the method looked up and called at once), for a segment
/// plainlyWithin did not pass: as given when the painter's walk is short
/// after all (the window the width gives, other kinds of number); cut to the
/// window when it is not, the moved ends passed as new floats and the others
/// as given; not called at all when nothing of the segment can show (a
/// non-finite coordinate, or a segment missing the window), though the
/// method is still looked up.
[[gnu::noinline, gnu::cold]] Status drawLineBounded(Borrowed painter, Borrowed drawLine, Borrowed x1, Borrowed y1,
                                                    Borrowed x2, Borrowed y2, Borrowed w) {
    double width;
    const double window = clip::window(plainNumber(w, width) ? width : 0.0);
    clip::Segment s;
    const bool readable = coordinate(x1, s.xa) && coordinate(y1, s.ya) && coordinate(x2, s.xb) && coordinate(y2, s.yb);
    if (!readable || clip::lineAsGiven(s, window)) {
        if (drawLine) {
            STEP(py::call(drawLine, {x1, y1, x2, y2}));
        } else {
            STEP(py::callMethod(painter, nDrawLine, {x1, y1, x2, y2}));
        }
        return ok();
    }
    Ref found;
    if (!drawLine) found = STEP(py::attr(painter, nDrawLine));
    const clip::Cut c = clip::cut(s, window);
    if (!c.paints) return ok();
    Ref ax = c.firstMoved ? STEP(py::number(c.s.xa)) : Ref::borrow(x1);
    Ref ay = c.firstMoved ? STEP(py::number(c.s.ya)) : Ref::borrow(y1);
    Ref bx = c.secondMoved ? STEP(py::number(c.s.xb)) : Ref::borrow(x2);
    Ref by = c.secondMoved ? STEP(py::number(c.s.yb)) : Ref::borrow(y2);
    Borrowed method = drawLine ? drawLine : found.get();
    STEP(py::call(method, {ax, ay, bx, by}));
    return ok();
}

/// painter.drawLine(x1, y1, x2, y2) with one end's x moved by one width
/// (`shift` is add or subtract). drawLine is looked up before the moved x is
/// worked out, as the call statement does.
Status drawShifted(Borrowed painter, Borrowed x1, Borrowed y1, Borrowed x2, Borrowed y2, bool moveFirst,
                   Ref (*shift)(Borrowed, Borrowed), Borrowed w) {
    Ref drawLine = STEP(py::attr(painter, nDrawLine));
    Ref moved = STEP(shift(moveFirst ? x1 : x2, w));
    Borrowed a = moveFirst ? Borrowed(moved) : x1, b = moveFirst ? x2 : Borrowed(moved);
    if (plainlyWithin(a, y1, b, y2)) {
        STEP(py::call(drawLine, {a, y1, b, y2}));
    } else {
        STEP(drawLineBounded(painter, drawLine, a, y1, b, y2, w));
    }
    return ok();
}

Result drawline(Borrowed painter, Borrowed p1, Borrowed p2, Borrowed transformer) {
    render::Point end1, end2;
    STEP(render::mapEnd(transformer, p1, end1));
    STEP(render::mapEnd(transformer, p2, end2));
    Number& x1 = end1[0];
    Number& x2 = end2[0];
    Ref w = STEP(py::attr(transformer, nWidth));
    bool quiet;
    bool wrap = STEP(wrapsX(transformer, &quiet));
    double width = 0.0;
    const bool plainWidth = plainNumber(w, width);  // w is held, and numbers do not change
    if (wrap) {
        double a, b;
        if (plainWidth && width != 0.0 && x1.asFloat(a) && x2.asFloat(b)) {
            // Both ends floats: the float remainder, with the width converted once.
            x1.setPlain(floatRemainder(a, width));
            x2.setPlain(floatRemainder(b, width));
        } else {
            STEP(x1.remainder(w));
            STEP(x2.remainder(w));
        }
    }
    // wrapX is read again for the seam test. When neither the first read nor
    // anything since ran Python code (the remainders worked out in doubles),
    // the second read would find what the first found.
    if (!quiet || (wrap && !(x1.isPlain() && x2.isPlain()))) wrap = STEP(wrapsX(transformer));
    const bool split = wrap && STEP(crossesSeam(x1, x2, w, plainWidth ? &width : nullptr));
    STEP(Number::toObjects(x1, end1[1], x2, end2[1]));
    Borrowed y1 = end1[1].get(), y2 = end2[1].get();
    if (!split) {
        if (plainlyWithin(x1.get(), y1, x2.get(), y2)) {
            STEP(py::callMethod(painter, nDrawLine, {x1.get(), y1, x2.get(), y2}));
        } else {
            STEP(drawLineBounded(painter, nullptr, x1.get(), y1, x2.get(), y2, w));
        }
        return none();
    }
    // Two copies one width apart, p1's end first in both: the smaller x moves
    // right in the first, the larger x moves left in the second.
    if (STEP(py::greater(x1.get(), x2.get()))) {
        STEP(drawShifted(painter, x1.get(), y1, x2.get(), y2, false, add, w));
        STEP(drawShifted(painter, x1.get(), y1, x2.get(), y2, true, subtract, w));
    } else {
        STEP(drawShifted(painter, x1.get(), y1, x2.get(), y2, true, add, w));
        STEP(drawShifted(painter, x1.get(), y1, x2.get(), y2, false, subtract, w));
    }
    return none();
}

Function<drawline> drawlineFn{"_drawline", {"painter", "p1", "p2", "transformer"},
                              "_drawline(painter, p1, p2, transformer)"};

/// The module global _drawline(painter, p1, p2, transformer), looked up now.
Ref callDrawline(Borrowed painter, Borrowed p1, Borrowed p2, Borrowed transformer) {
    Ref f = STEP(py::global(nUnderDrawline));
    return STEP(drawlineFn.call(f, painter, p1, p2, transformer));
}

// What a line drawer captured.
RecordType lineRecord{"api.vorlith.lineDrawer.<locals>", "p1", "p2", "pen"};
enum : std::size_t { kP1, kP2, kPen };

/// The drawer: sets its pen, then _drawline (looked up now) with its two ends.
Result draw(Borrowed rec, Borrowed painter, Borrowed transformer) {
    Borrowed pen = STEP(lineRecord.field(rec, kPen));
    STEP(py::callMethod(painter, nSetPen, {pen}));
    Borrowed p1 = STEP(lineRecord.field(rec, kP1));
    Borrowed p2 = STEP(lineRecord.field(rec, kP2));
    STEP(callDrawline(painter, p1, p2, transformer));
    return none();
}

Closure<draw> drawKind{"lineDrawer.<locals>.draw", {"painter", "transformer"}};

Result lineDrawer(Borrowed p1, Borrowed p2, Borrowed pen) {
    return STEP(drawKind.closeOver(lineRecord, {p1, p2, pen}));
}

Function<lineDrawer> lineDrawerFn{"lineDrawer", {"p1", "p2", "pen"},
    "lineDrawer(p1, p2, pen)\n\n"
    "    returns a callable (closure) for drawing lines. Use result as a drawer with drawTex\n\n"
    "    This handels wrapping if appropiate,\n"
    "    which means if you auctualy wish to draw the long way around a loop,\n"
    "    you need to break up the line into multiple lines.\n"
    "    "};

}  // namespace lines

// ---------------------------------------------------------------------------
// Dots: _drawPoint and dotDrawer
// ---------------------------------------------------------------------------

namespace dots {

const Name nDrawPoint{"drawPoint"};
const IntConstant kZero{0};
const Entry kDrawPointEntry{"_drawPoint"};

/// painter.drawPoint(x, y), its result dropped.
Ref paint(Borrowed painter, Borrowed x, Borrowed y) { return py::callMethod(painter, nDrawPoint, {x, y}); }

/// A point too far out for the painter's floor and ceil lies outside any
/// image: drawPoint is looked up, as the call would look it up, and not called.
[[gnu::cold]] Ref leftOut(Borrowed painter) {
    STEP(py::attr(painter, nDrawPoint));
    return none();
}

/// paint() for a copy across the seam, whose x the pass worked out.
Ref paintCopy(Borrowed painter, Borrowed x, Borrowed y, int row) {
    double column;
    if (lines::coordinate(x, column) && !clip::pointAsGiven(column, row)) return STEP(leftOut(painter));
    return STEP(paint(painter, x, y));
}

/// Paints the dot for p, plus one copy a texture width away when its reach
/// passes an edge; a function with a traceback entry of its own.
Status drawPoint(Borrowed p, Borrowed painter, Borrowed penSize, Borrowed transformer) {
    return nested(kDrawPointEntry, [&]() -> Status {
        render::Point xy;
        STEP(render::mapEnd(transformer, p, xy));
        STEP(xy[0].toObject());
        STEP(xy[1].toObject());
        const int column = STEP(py::int32(xy[0].get()));
        const int row = STEP(py::int32(xy[1].get()));
        Ref w = STEP(py::attr(transformer, nWidth));
        Ref x = STEP(py::integer(column));
        Ref y = STEP(py::integer(row));
        if (clip::pointAsGiven(column, row)) {
            STEP(paint(painter, x, y));
        } else {
            STEP(leftOut(painter));
        }
        if (!STEP(lines::wrapsX(transformer))) return ok();
        // The seam tests run on the values' own types: a float penSize compares as a float.
        Ref right = STEP(Ref::steal(PyNumber_Add(x.get(), penSize)));
        if (STEP(py::compare(right, w, Py_GT))) {
            Ref shifted = STEP(Ref::steal(PyNumber_Subtract(x.get(), w.get())));
            STEP(paintCopy(painter, shifted, y, row));
            return ok();
        }
        Ref left = STEP(Ref::steal(PyNumber_Subtract(x.get(), penSize)));
        if (STEP(py::compare(left, kZero.get(), Py_LT))) {
            Ref shifted = STEP(Ref::steal(PyNumber_Add(x.get(), w.get())));
            STEP(paintCopy(painter, shifted, y, row));
        }
        return ok();
    });
}

// What a dot drawer captured, in argument order.
RecordType dotRecord{"api.vorlith.dotDrawer.<locals>", "points", "pen", "penSize"};
enum : std::size_t { kPoints, kPen, kPenSize };

Result draw(Borrowed rec, Borrowed painter, Borrowed transformer) {
    Borrowed pen = STEP(dotRecord.field(rec, kPen));
    STEP(py::callMethod(painter, nSetPen, {pen}));
    Borrowed points = STEP(dotRecord.field(rec, kPoints));
    STEP(py::forEach(points, [&](Borrowed p) -> Status {
        Borrowed penSize = STEP(dotRecord.field(rec, kPenSize));
        STEP(drawPoint(p, painter, penSize, transformer));
        return ok();
    }));
    return none();
}

Closure<draw> drawKind{"dotDrawer.<locals>.draw", {"painter", "transformer"}};

Result dotDrawer(Borrowed points, Borrowed pen, Borrowed penSize) {
    return STEP(drawKind.closeOver(dotRecord, {points, pen, penSize}));
}

Function<dotDrawer> dotDrawerFn{"dotDrawer", {"points", "pen", "penSize"},
    "dotDrawer(points, pen, penSize)\n\n"
    "    returns a callable (closure) for drawing dots. Use result as a drawer with drawTex\n"
    "    "};

}  // namespace dots

// ---------------------------------------------------------------------------
// Cardinal spline subdivision: _spline and splineSplit
// ---------------------------------------------------------------------------

namespace spline {

const Name nVec2{"Vec2"};
const Entry kSplineEntry{"_spline"};

/// Vec2(*p): a fresh vector from the components of p, with Vec2 looked up now.
Ref vec2From(Borrowed p) {
    Ref cls = STEP(py::global(nVec2));
    Ref components = STEP(py::tuple(p));
    return STEP(py::callTuple(cls, components));
}

/// Appends to `weights` the cubic Hermite weights at t of the start tangent,
/// the chord and the end tangent, as Python floats.
Status appendHermiteWeights(Borrowed weights, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Worked out in double from the single-precision powers.
    const double h[3] = {double(t) + (double(t3) - (double(t2) + double(t2))), double(t3) * -2.0 + double(t2) * 3.0,
                         double(t3) - double(t2)};
    for (double value : h) {
        Ref weight = STEP(py::number(value));
        STEP(py::append(weights, weight));
    }
    return ok();
}

/// The curve point's offset from the segment's start: the cubic Hermite
/// basis over the start tangent m2, the chord p32 and the end tangent m3,
/// with the step's three weights `w`; a function with a traceback entry of its own.
Ref underSpline(Borrowed m2, Borrowed p32, Borrowed m3, PyObject* const* w) {
    return nested(kSplineEntry, [&]() -> Ref {
        Ref a = STEP(scale(m2, w[0]));
        Ref b = STEP(scale(p32, w[1]));
        Ref ab = STEP(py::add(a, b));
        Ref c = STEP(scale(m3, w[2]));
        return STEP(py::add(ab, c));
    });
}

/// What every segment of one splineSplit call shares.
struct Loop {
    Borrowed vecs;     // the control points, an exact list
    Py_ssize_t count;  // their number when the loop started
    Borrowed wrapX;    // True or False, as wrapSubtract receives it
    Borrowed c;        // the tangent scale, a Python float
    int steps;
    Borrowed points;   // the result being built
    Borrowed weights;  // a list: three per step, made by the first segment that reaches the step
    py::SignalPoll<>* interrupts;  // polled once per point made
};

/// Room for `n` appends, up to a bound: past it a list grows as lists do.
Py_ssize_t room(long long n) {
    constexpr long long kMostRoom = 4096;
    return static_cast<Py_ssize_t>(n <= 0 ? 0 : n < kMostRoom ? n : kMostRoom);
}

/// The three weights of step tx (1-based), made once per call of splineSplit
/// and kept by loop.weights.
Maybe<PyObject* const*> stepWeights(const Loop& loop, long long tx) {
    if (tx * 3 > PyList_GET_SIZE(loop.weights)) {
        py::makeRoom(loop.weights, room(3LL * loop.steps));  // once, before the first weight
        STEP(appendHermiteWeights(loop.weights, static_cast<float>(static_cast<double>(tx) / loop.steps)));
    }
    return &PyList_GET_ITEM(loop.weights, (tx - 1) * 3);
}

/// vecs[(i + offset) mod count], checked against the list's current length:
/// a rebound wrapSubtract or a vector operation may have shrunk it.
Ref neighbour(const Loop& loop, Py_ssize_t i, Py_ssize_t offset) {
    Py_ssize_t k = (i + offset) % loop.count;
    if (k < 0) k += loop.count;
    if (k >= PyList_GET_SIZE(loop.vecs)) STEP(py::raise(PyExc_IndexError, "list index out of range"));
    return Ref::borrow(PyList_GET_ITEM(loop.vecs, k));
}

/// wrapSubtract(a, b, wrapX), looked up by name at each call.
Ref difference(const Loop& loop, Borrowed a, Borrowed b) {
    Ref f = STEP(py::global(nWrapSubtract));
    return STEP(seam::wrapSubtractFn.call(f, a, b, loop.wrapX));
}

/// (a + b) * c, scaled in place as the tangents are.
Ref tangent(Borrowed a, Borrowed b, Borrowed c) {
    Ref sum = STEP(py::add(a, b));
    return STEP(py::multiplyInPlace(sum, c));
}

/// Appends the points of segment i, from p2 = vecs[i] towards its successor,
/// at t = 1/steps .. 1.
Status splitSegment(const Loop& loop, Py_ssize_t i, Borrowed p2) {
    Ref p1 = STEP(neighbour(loop, i, -1));
    Ref p3 = STEP(neighbour(loop, i, 1));
    Ref p4 = STEP(neighbour(loop, i, 2));
    Ref p32 = STEP(difference(loop, p3, p2));
    Ref back = STEP(difference(loop, p2, p1));
    Ref m2 = STEP(tangent(p32, back, loop.c));
    Ref ahead = STEP(difference(loop, p4, p3));
    Ref m3 = STEP(tangent(ahead, p32, loop.c));
    // Room for every point, made once the first segment is about to add its
    // own: a call that fails before makes none.
    py::makeRoom(loop.points, room(static_cast<long long>(loop.count) * loop.steps));
    // A wide counter: tx runs up to steps inclusive, which may be INT_MAX.
    for (long long tx = 1; tx <= loop.steps; ++tx) {
        PyObject* const* weights = STEP(stepWeights(loop, tx));
        Ref offset = STEP(underSpline(m2, p32, m3, weights));
        Ref p = STEP(py::add(p2, offset));
        STEP(py::append(loop.points, p));
        STEP(loop.interrupts->step());
    }
    return ok();
}

Result splineSplit(Borrowed vecsArg, Borrowed wrapXArg, Optional tensionArg, Optional stepsArg) {
    const bool wrapX = STEP(py::truth(wrapXArg));
    const float tension = tensionArg ? STEP(py::float32(*tensionArg)) : 0.0f;
    const int steps = stepsArg ? STEP(py::int32(*stepsArg)) : 40;
    STEP(isListOrNone(vecsArg, "vecs"));
    if (vecsArg == Py_None) STEP(py::raise(PyExc_TypeError, "object of type 'NoneType' has no len()"));
    Ref vecs = Ref::borrow(vecsArg);  // a callback may drop the caller's last reference to the list
    const Py_ssize_t count = PyList_GET_SIZE(vecs.get());
    if (count == 0) return STEP(py::list());
    if (count == 1) {
        // The one-point loop: a list holding a fresh Vec2 equal to the point.
        Ref only = Ref::borrow(PyList_GET_ITEM(vecs.get(), 0));
        Ref v = STEP(vec2From(only));
        return STEP(py::listOf({v}));
    }
    Ref c = STEP(py::number((1.0 - double(tension)) * 0.5));
    Ref points = STEP(py::list());
    Ref weights = STEP(py::list());
    py::SignalPoll<> interrupts;
    const Loop loop{vecs, count, wrapX ? Py_True : Py_False, c, steps, points, weights,
                    &interrupts};
    // Walked like a Python for loop over the list: its length is read anew each time.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(vecs.get()); ++i) {
        Ref p2 = Ref::borrow(PyList_GET_ITEM(vecs.get(), i));
        STEP(splitSegment(loop, i, p2));
    }
    return points;
}

// Left out, tension and steps are 0.0 and 40 in the body; the signature shows them so.
Function<splineSplit> splineSplitFn{
    "splineSplit", {"vecs", "wrapX", optional("tension", Shown{"0.0"}), optional("steps", Shown{"40"})},
    "splineSplit(list vecs, bool wrapX, float tension=0.0, int steps=40)\n\n"
    "    Takes a list of points defining a closed loop, and subdivides it using a Cardinal spline.\n"
    "    "};

}  // namespace spline

// ---------------------------------------------------------------------------
// Spline regions: splineRegionDrawer
// ---------------------------------------------------------------------------

namespace regions {

const Name nSplineSplit{"splineSplit"};
const IntConstant kSteps{16};  // subdivisions per segment of an outline

// What a region drawer captured, in argument order.
RecordType regionRecord{"api.vorlith.splineRegionDrawer.<locals>", "points", "pen", "tension"};
enum : std::size_t { kPoints, kPen, kTension };

/// A new list of Vec2 made from the current content of `points`.
Ref controlPoints(Borrowed points) {
    Ref vecs = STEP(py::list());
    STEP(py::forEach(points, [&](Borrowed p) -> Status {
        Ref v = STEP(spline::vec2From(p));
        STEP(py::append(vecs, v));
        return ok();
    }));
    return vecs;
}

Result draw(Borrowed rec, Borrowed painter, Borrowed transformer) {
    Borrowed pen = STEP(regionRecord.field(rec, kPen));
    STEP(py::callMethod(painter, nSetPen, {pen}));
    Borrowed points = STEP(regionRecord.field(rec, kPoints));
    Ref vecs = STEP(controlPoints(points));
    if (PyList_GET_SIZE(vecs.get()) == 0) STEP(py::raise(PyExc_IndexError, "list index out of range"));
    Ref last = Ref::borrow(PyList_GET_ITEM(vecs.get(), 0));
    Ref split = STEP(py::global(nSplineSplit));
    Ref wrapX = STEP(py::attr(transformer, nWrapX));
    Borrowed tension = STEP(regionRecord.field(rec, kTension));
    Ref outline = STEP(spline::splineSplitFn.call(split, vecs, wrapX, tension, kSteps.get()));
    py::SignalPoll<> interrupts;
    STEP(py::forEach(outline, [&](Borrowed p) -> Status {
        STEP(interrupts.step());
        STEP(lines::callDrawline(painter, last, p, transformer));
        last = Ref::borrow(p);
        return ok();
    }));
    return none();
}

Closure<draw> drawKind{"splineRegionDrawer.<locals>.draw", {"painter", "transformer"}};

Result splineRegionDrawer(Borrowed points, Borrowed pen, Optional tensionArg) {
    const float tension = tensionArg ? STEP(py::float32(*tensionArg)) : 0.0f;
    Ref tensionValue = STEP(py::number(tension));
    // An assertion: checked only while the interpreter's assertions are enabled (not under -O).
    if (py::assertionsEnabled() && STEP(py::length(points)) <= 1) STEP(py::raise(PyExc_AssertionError, "region must have at least 2 points"));
    return STEP(drawKind.closeOver(regionRecord, {points, pen, tensionValue}));
}

Function<splineRegionDrawer> splineRegionDrawerFn{
    "splineRegionDrawer", {"points", "pen", optional("tension", Shown{"0.0"})},
    "splineRegionDrawer(points, pen, float tension=0.0)\n\n"
    "    returns a callable (closure) for drawing closed spline based loops. Use result as a drawer with drawTex\n"
    "    "};

}  // namespace regions

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

Kept builtinObject;    // the only base of Transformer
HostType mutableMesh;  // checked at import

/// The built-in `object`, or NameError.
Status resolveObject() {
    if (builtinObject) return ok();
    builtinObject.keep(Ref::steal(PyObject_GetAttr(builtins(), render::nObject.get())));
    if (builtinObject) return ok();
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", "object");
    }
    return {};
}

/// __pyx_capi__: the module's own, or a new dict, with both entry points.
Status publishCapi(Borrowed module) {
    Ref capi = Ref::steal(PyObject_GetAttrString(module, "__pyx_capi__"));
    if (!capi) {
        PyErr_Clear();
        capi = STEP(py::dict());
        STEP(succeeded(PyObject_SetAttrString(module, "__pyx_capi__", capi.get())));
    }
    struct CEntry { const char* name; void* fn; const char* sig; };
    const CEntry entries[] = {
        {"cWrapSubtract", reinterpret_cast<void*>(&seam::cWrapSubtract), seam::kWrapSubtractSig},
        {"cWrapSubtractInPlace", reinterpret_cast<void*>(&seam::cWrapSubtractInPlace), seam::kWrapSubtractInPlaceSig},
    };
    for (const CEntry& e : entries) {
        Ref capsule = STEP(Ref::steal(PyCapsule_New(e.fn, e.sig, nullptr)));
        STEP(succeeded(PyDict_SetItemString(capi.get(), e.name, capsule.get())));
    }
    return ok();
}

}  // namespace

MODKIT_INITIALISER(vorlith) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(resolveObject());
        STEP(publishCapi(init.module()));
        STEP(importHostType("api.model.model", "MutableMesh", sizeof(model::MutableMeshObject), mutableMesh));
        STEP(init.importNames("panda3d.core", {"PNMPainter", "Vec2"}));
        STEP(init.storeFunctions({&seam::wrapSubtractFn, &seam::scaleToTexFn, &seam::underWrapSubtractFn,
                                  &lines::drawlineFn, &lines::lineDrawerFn, &dots::dotDrawerFn,
                                  &spline::splineSplitFn, &regions::splineRegionDrawerFn}));
        STEP(init.store(render::nTransformer.get(), render::makeTransformer(builtinObject)));
        STEP(init.storeFunctions({&render::drawTexFn}));
        STEP(init.store("__test__", py::dict()));
        return ok();
    });
}
