// api.vorlith: repaints a model's texture from an ordered list of drawers, and
// the seam-aware vector arithmetic behind them (at Python level and as two
// C-level entry points published in __pyx_capi__).
//
// Projected x runs across the texture from 0 to 1 and wraps: x = 1 meets x = 0
// at the seam. Every module-level name a function uses is looked up when the
// statement runs, so host code may rebind it.
#include <cstring>

#include "api/model/model.h"
#include "api/vorlith_capi.h"
#include "modkit/args.h"
#include "modkit/call.h"
#include "modkit/convert.h"
#include "modkit/each.h"
#include "modkit/function.h"
#include "modkit/globals.h"
#include "modkit/imports.h"
#include "modkit/items.h"
#include "modkit/lookup.h"
#include "modkit/methods.h"
#include "modkit/module.h"
#include "modkit/numbers.h"
#include "modkit/record.h"
#include "modkit/traceback.h"
#include "modkit/unpack.h"

namespace {

using namespace modkit;
using model::vec2;

const ModuleInfo kModule{"vorlith", "api.vorlith", "api\\vorlith.cpp", "init api.vorlith"};

// Names looked up or called at run time, interned at import.
const Name nWrapSubtract{"wrapSubtract"};
const Name nWrapX{"wrapX"};
const Name nGetModelTexture{"getModelTexture"};
const Name nGetXSize{"getXSize"};
const Name nGetYSize{"getYSize"};
const Name nProjectScale{"projectScale"};
const Name nObject{"object"};

// ---------------------------------------------------------------------------
// Seam arithmetic
// ---------------------------------------------------------------------------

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

const Signature<3> sigWrapSubtract{"wrapSubtract", 2, "p1", "p2", "wrapX"};

const char kWrapSubtractEntry[] = "api.vorlith.wrapSubtract";

/// wrapSubtract once its arguments are matched.
PyObject* wrapSubtractBody(Borrowed p1, Borrowed p2, Borrowed wrapXArg) {
    const char* kEntry = kWrapSubtractEntry;
    const int wrapX = truth(wrapXArg);
    if (wrapX < 0) return fail(kEntry);
    Ref d = subtract(p1, p2);
    if (!d) return fail(kEntry);
    if (!wrapX) return d.release();
    Ref x = getItem(d.get(), 0);
    if (!x) return fail(kEntry);
    float c;
    if (!toFloat32(x.get(), c)) return fail(kEntry);
    // Worked out in double from the single-precision value: the adjusted x
    // carries float32 precision even where d holds doubles.
    double adjusted;
    if (c > 0.5f) adjusted = static_cast<double>(c) - 1.0;
    else if (c < -0.5f) adjusted = static_cast<double>(c) + 1.0;
    else return d.release();
    Ref value = Ref::steal(PyFloat_FromDouble(adjusted));
    if (!value || !setItem(d.get(), 0, value.get())) return fail(kEntry);
    return d.release();
}

PyObject* wrapSubtract(PyObject*, PyObject* args, PyObject* kw) {
    Borrowed a[3] = {nullptr, nullptr, Py_True};
    if (!sigWrapSubtract.parse(args, kw, a)) return fail(kWrapSubtractEntry);
    return wrapSubtractBody(a[0], a[1], a[2]);
}

const Signature<3> sigUnderWrapSubtract{"_wrapSubtract", 3, "p1", "p2", "transformer"};

PyObject* underWrapSubtract(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith._wrapSubtract";
    Borrowed a[3] = {};
    if (!sigUnderWrapSubtract.parse(args, kw, a)) return fail(kEntry);
    Ref f = lookupGlobal(nWrapSubtract);
    if (!f) return fail(kEntry);
    Ref wrapX = attribute(a[2], nWrapX);
    if (!wrapX) return fail(kEntry);
    Ref d = call(f.get(), a[0], a[1], wrapX.get());
    if (!d) return fail(kEntry);
    return d.release();
}

/// p[i] *= factor, read then written back by index.
bool scaleItem(Borrowed p, Py_ssize_t i, Borrowed factor) {
    Ref item = getItem(p, i);
    if (!item) return false;
    Ref scaled = Ref::steal(PyNumber_InPlaceMultiply(item.get(), factor));
    return scaled && setItem(p, i, scaled.get());
}

const Signature<2> sigScaleToTex{"scaleToTex", 2, "p", "win"};

PyObject* scaleToTex(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.scaleToTex";
    Borrowed a[2] = {};
    if (!sigScaleToTex.parse(args, kw, a)) return fail(kEntry);
    Borrowed p = a[0], win = a[1];
    Ref tex = callAttr(win, nGetModelTexture);
    if (!tex) return fail(kEntry);
    Ref width = callAttr(tex.get(), nGetXSize);
    if (!width) return fail(kEntry);
    Ref height = callAttr(tex.get(), nGetYSize);
    if (!height) return fail(kEntry);
    Ref s = attribute(win, nProjectScale);
    if (!s) return fail(kEntry);
    if (!scaleItem(p, 0, width.get())) return fail(kEntry);
    // p[1] is read before s[2]: p[1] *= s[2] * height.
    Ref y = getItem(p, 1);
    if (!y) return fail(kEntry);
    Ref s2 = getItem(s.get(), 2);
    if (!s2) return fail(kEntry);
    Ref factor = Ref::steal(PyNumber_Multiply(s2.get(), height.get()));
    if (!factor) return fail(kEntry);
    Ref scaled = Ref::steal(PyNumber_InPlaceMultiply(y.get(), factor.get()));
    if (!scaled || !setItem(p, 1, scaled.get())) return fail(kEntry);
    return none().release();
}

// ---------------------------------------------------------------------------
// Render pass: Transformer and drawTex
// ---------------------------------------------------------------------------

// Names the render pass reads, looks up or calls.
const Name nCall{"call"};
const Name nWidth{"width"};
const Name nPNMImage{"PNMImage"};
const Name nPNMPainter{"PNMPainter"};
const Name nTransformer{"Transformer"};
const Name nGetReadXSize{"getReadXSize"};
const Name nGetReadYSize{"getReadYSize"};
const Name nProjectShift{"projectShift"};
const Name nDunderCall{"__call__"};
const Name nDunderClass{"__class__"};
const Name nMetaclass{"__metaclass__"};
const Name nDunderModule{"__module__"};
const Name nDunderQualname{"__qualname__"};
const Name nDunderDoc{"__doc__"};
const Name nDunderInit{"__init__"};

// What the mapping function of one pass captured.
RecordType drawTexRecord{"api.vorlith.drawTex.<locals>", "f", "height", "s", "width"};
enum : std::size_t { kShift, kHeight, kScale, kWidth };

const char kMapPointEntry[] = "api.vorlith.drawTex.transformer";

/// transformer(p) = (p[0] * width, ((p[1] + f[2]) * s[2]) * height), each
/// operand fetched just before its operation. It never wraps or rounds. The
/// two values go to `xy`; -1 with the error set.
int mapPointInto(Borrowed rec, Borrowed p, Number (&xy)[2]) {
    const char* kEntry = kMapPointEntry;
    Ref p0 = getItem(p, 0);
    if (!p0) return failInt(kEntry);
    Borrowed width = drawTexRecord.read(rec, kWidth);
    if (!width) return failInt(kEntry);
    Number x(std::move(p0));
    if (!x.multiply(width)) return failInt(kEntry);
    Ref p1 = getItem(p, 1);
    if (!p1) return failInt(kEntry);
    Borrowed f = drawTexRecord.read(rec, kShift);
    if (!f) return failInt(kEntry);
    Ref f2 = getItem(f, 2);
    if (!f2) return failInt(kEntry);
    Number y(std::move(p1));
    if (!y.add(f2.get())) return failInt(kEntry);
    Borrowed s = drawTexRecord.read(rec, kScale);
    if (!s) return failInt(kEntry);
    Ref s2 = getItem(s, 2);
    if (!s2) return failInt(kEntry);
    if (!y.multiply(s2.get())) return failInt(kEntry);
    Borrowed height = drawTexRecord.read(rec, kHeight);
    if (!height) return failInt(kEntry);
    if (!y.multiply(height)) return failInt(kEntry);
    xy[0] = std::move(x);
    xy[1] = std::move(y);
    return 0;
}

/// The mapping function's result: the pair (x, y).
PyObject* mapPoint(Borrowed rec, Borrowed p) {
    Number xy[2];
    if (mapPointInto(rec, p, xy) < 0) return nullptr;
    Ref x = xy[0].result();
    if (!x) return fail(kMapPointEntry);
    Ref y = xy[1].result();
    if (!y) return fail(kMapPointEntry);
    Ref pair = Ref::steal(PyTuple_New(2));
    if (!pair) return fail(kMapPointEntry);
    PyTuple_SET_ITEM(pair.get(), 0, x.release());
    PyTuple_SET_ITEM(pair.get(), 1, y.release());
    return pair.release();
}

PyObject* mapPointCall(Borrowed rec, PyObject* args, PyObject*) { return mapPoint(rec, PyTuple_GET_ITEM(args, 0)); }

const Signature<1> sigMapPoint{"transformer", 1, "p"};
FunctionKind mapPointKind{"drawTex.<locals>.transformer", nullptr, sigMapPoint, mapPointCall,
                          CallForm::SingleArgument};

const Signature<4> sigTransformerInit{"__init__", 4, "self", "call", "wrapX", "width"};

/// Transformer.__init__: the three attributes, in this order, as given.
PyObject* transformerInit(Borrowed, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.Transformer.__init__";
    Borrowed a[4] = {};
    if (!sigTransformerInit.parse(args, kw, a)) return fail(kEntry);
    Borrowed self = a[0];
    if (PyObject_SetAttr(self, nCall.get(), a[1]) < 0) return fail(kEntry);
    if (PyObject_SetAttr(self, nWrapX.get(), a[2]) < 0) return fail(kEntry);
    if (PyObject_SetAttr(self, nWidth.get(), a[3]) < 0) return fail(kEntry);
    return none().release();
}

FunctionKind transformerInitKind{"Transformer.__init__", "Transformer.__init__(self, call, wrapX, width)",
                                 sigTransformerInit, transformerInit};

const char kTransformerCallEntry[] = "api.vorlith.Transformer.__call__";

/// The body of Transformer.__call__ once its arguments are matched:
/// self.call(p), with `call` read at each call so a replaced one takes effect.
PyObject* transformerApply(Borrowed self, Borrowed p) {
    Ref f = attribute(self, nCall);
    if (!f) return fail(kTransformerCallEntry);
    // The pass's own mapping function runs its body directly.
    Borrowed mappingRecord = mapPointKind.closureOf(f.get());
    Ref result = mappingRecord ? Ref::steal(mapPoint(mappingRecord, p)) : call(f.get(), p);
    if (!result) return fail(kTransformerCallEntry);
    return result.release();
}

const Signature<2> sigTransformerCall{"__call__", 2, "self", "p"};

PyObject* transformerCall(Borrowed, PyObject* args, PyObject* kw) {
    Borrowed a[2] = {};
    if (!sigTransformerCall.parse(args, kw, a)) return fail(kTransformerCallEntry);
    return transformerApply(a[0], a[1]);
}

FunctionKind transformerCallKind{"Transformer.__call__", "Transformer.__call__(self, p)", sigTransformerCall,
                                 transformerCall};

// The class's own __call__ and the call slot the class statement gave it,
// kept so that drawers can tell an unchanged Transformer.
PyObject* transformerCallFunction = nullptr;  // owned, for the process
ternaryfunc transformerCallSlot = nullptr;

/// Whether calling `transformer` runs the class's own __call__: its type
/// still has the call slot the class statement gave it and still resolves
/// __call__ to the class's own function. The interpreter would then only bind
/// that function and match (self, p), which cannot fail.
bool runsOwnCall(Borrowed transformer) {
    PyTypeObject* type = Py_TYPE(transformer);
    return transformerCallSlot && type->tp_call == transformerCallSlot &&
           typeLookup(type, nDunderCall) == transformerCallFunction;
}

/// (x, y) = transformer(p): exactly two values; -1 with the error set.
int mapEnd(Borrowed transformer, Borrowed p, Number (&xy)[2]) {
    Ref result;
    if (runsOwnCall(transformer)) {
        Ref f = attribute(transformer, nCall);
        if (!f) return failInt(kTransformerCallEntry);
        // The pass's own mapping function hands its two values over as they
        // are: the pair it would make is unpacked at once.
        if (Borrowed rec = mapPointKind.closureOf(f.get())) {
            return mapPointInto(rec, p, xy) < 0 ? failInt(kTransformerCallEntry) : 0;
        }
        result = call(f.get(), p);
        if (!result) return failInt(kTransformerCallEntry);
    } else {
        result = call(transformer, p);
        if (!result) return -1;
    }
    Ref parts[2];
    if (!unpack(result.get(), parts, 2)) return -1;
    xy[0] = Number(std::move(parts[0]));
    xy[1] = Number(std::move(parts[1]));
    return 0;
}

const char kTransformerDoc[] =
    "\n    Used to transform data in the projected coordinate system to the texture one (uv)\n"
    "    Used by drawTex\n    ";

/// The metaclass a Python 2 class statement picks: the namespace's
/// __metaclass__, else the class of the first base (its type if it has none).
Ref metaclassFor(Borrowed ns, Borrowed base) {
    Borrowed named = PyDict_GetItem(ns, nMetaclass.get());
    if (named) return Ref::borrow(named);
    Ref cls = Ref::steal(PyObject_GetAttr(base, nDunderClass.get()));
    if (cls) return cls;
    PyErr_Clear();
    return Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(base)));
}

/// class Transformer(object), made as the class statement makes it.
Ref makeTransformer(Borrowed object) {
    Ref ns = Ref::steal(PyDict_New());
    if (!ns) return ns;
    Ref qualname = Ref::steal(PyString_FromString("Transformer"));
    Ref doc = Ref::steal(PyString_FromString(kTransformerDoc));
    Ref init = transformerInitKind.make(nullptr);
    Ref callFunction = transformerCallKind.make(nullptr);
    if (!qualname || !doc || !init || !callFunction) return Ref();
    if (PyDict_SetItem(ns.get(), nDunderModule.get(), moduleNameObject()) < 0 ||
        PyDict_SetItem(ns.get(), nDunderQualname.get(), qualname.get()) < 0 ||
        PyDict_SetItem(ns.get(), nDunderDoc.get(), doc.get()) < 0 ||
        PyDict_SetItem(ns.get(), nDunderInit.get(), init.get()) < 0 ||
        PyDict_SetItem(ns.get(), nDunderCall.get(), callFunction.get()) < 0) {
        return Ref();
    }
    Ref bases = Ref::steal(PyTuple_Pack(1, object));
    if (!bases) return bases;
    Ref metaclass = metaclassFor(ns.get(), object);
    Ref cls = call(metaclass.get(), nTransformer.get(), bases.get(), ns.get());
    if (!cls) return cls;
    Py_XDECREF(transformerCallFunction);
    transformerCallFunction = callFunction.release();
    transformerCallSlot = PyType_Check(cls.get()) ? reinterpret_cast<PyTypeObject*>(cls.get())->tp_call : nullptr;
    return cls;
}

/// item(painter, transformer) for every drawer, `args` being that pair. A list
/// or tuple is walked by index with its length read before each item, so
/// drawers appended during the pass run too; anything else is iterated once.
bool runDrawers(Borrowed drawers, Borrowed args) {
    return forEach(drawers, [&](Borrowed item) { return bool(Ref::steal(PyObject_Call(item, args, nullptr))); });
}

const Signature<2> sigDrawTex{"drawTex", 2, "win", "drawers"};

PyObject* drawTex(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.drawTex";
    Borrowed a[2] = {};
    if (!sigDrawTex.parse(args, kw, a)) return fail(kEntry);
    Borrowed win = a[0], drawers = a[1];
    Ref rec = drawTexRecord.make();
    if (!rec) return fail(kEntry);
    Ref img = attribute(win, nPNMImage);
    if (!img) return fail(kEntry);
    Ref painterClass = lookupGlobal(nPNMPainter);
    if (!painterClass) return fail(kEntry);
    Ref painter = call(painterClass.get(), img.get());
    if (!painter) return fail(kEntry);
    Ref width = callAttr(img.get(), nGetReadXSize);
    if (!width) return fail(kEntry);
    drawTexRecord.write(rec.get(), kWidth, Ref::borrow(width.get()));
    Ref height = callAttr(img.get(), nGetReadYSize);
    if (!height) return fail(kEntry);
    drawTexRecord.write(rec.get(), kHeight, std::move(height));
    Ref s = attribute(win, nProjectScale);
    if (!s) return fail(kEntry);
    drawTexRecord.write(rec.get(), kScale, std::move(s));
    Ref f = attribute(win, nProjectShift);
    if (!f) return fail(kEntry);
    drawTexRecord.write(rec.get(), kShift, std::move(f));
    Ref mapping = mapPointKind.make(rec.get());
    if (!mapping) return fail(kEntry);
    Ref transformerClass = lookupGlobal(nTransformer);
    if (!transformerClass) return fail(kEntry);
    Ref trans = call(transformerClass.get(), mapping.get(), Py_True, width.get());
    if (!trans) return fail(kEntry);
    // Every drawer gets the same two arguments: one tuple serves the pass.
    Ref drawerArgs = Ref::steal(PyTuple_Pack(2, painter.get(), trans.get()));
    if (!drawerArgs) return fail(kEntry);
    if (!runDrawers(drawers, drawerArgs.get())) return fail(kEntry);
    return none().release();
}

// Bound after Transformer.
PyMethodDef drawTexDefs[] = {keywordsFunction<drawTex>("drawTex",
    "drawTex(win, drawers)\n\n"
    "    drawers should be an iterable of drawers (see dotDrawer, lineDrawer etc)\n"
    "    redraws the texture for the model in the passed window using the drawers (in order)\n\n"
    "    Should be called from drawTexture event\n"
    "    ")};

// ---------------------------------------------------------------------------
// Lines: _drawline and lineDrawer
// ---------------------------------------------------------------------------

// Names the line drawing calls or looks up.
const Name nSetPen{"setPen"};
const Name nDrawLine{"drawLine"};
const Name nUnderDrawline{"_drawline"};
const IntConstant kTwo{2};

/// transformer.wrapX, read and tested now: 1, 0, or -1 with the error set.
/// `quiet`, if given, tells whether reading and testing ran no Python code.
int wrapsX(Borrowed transformer, bool* quiet = nullptr) {
    Ref wrapX = attribute(transformer, nWrapX, quiet);
    if (!wrapX) return -1;
    Borrowed v = wrapX.get();
    if (quiet) *quiet = *quiet && (v == Py_True || v == Py_False || v == Py_None);
    return truth(v);
}

/// abs(x1 - x2) * 2 > w: the ends lie more than half a width apart.
int crossesSeam(Number& x1, Number& x2, Borrowed w) {
    double a, b, width;
    // Floats against an exact float or int: the same arithmetic without its intermediate objects.
    if (x1.asFloat(a) && x2.asFloat(b) && comparableAsDouble(w, width)) return std::fabs(a - b) * 2.0 > width;
    if (!x1.toObject() || !x2.toObject()) return -1;
    Ref d = subtract(x1.get(), x2.get());
    if (!d) return -1;
    Ref distance = absolute(d.get());
    if (!distance) return -1;
    Ref twice = multiply(distance.get(), kTwo.get());
    if (!twice) return -1;
    return greater(twice.get(), w);
}

/// painter.drawLine(x1, y1, x2, y2) with one end's x moved by one width
/// (`shift` is add or subtract). drawLine is looked up before the moved x is
/// worked out, as the call statement does.
bool drawShifted(Borrowed painter, Borrowed x1, Borrowed y1, Borrowed x2, Borrowed y2, bool moveFirst,
                 Ref (*shift)(Borrowed, Borrowed), Borrowed w) {
    Ref drawLine = attribute(painter, nDrawLine);
    if (!drawLine) return false;
    Ref moved = shift(moveFirst ? x1 : x2, w);
    if (!moved) return false;
    Ref result = moveFirst ? call(drawLine.get(), moved.get(), y1, x2, y2)
                           : call(drawLine.get(), x1, y1, moved.get(), y2);
    return static_cast<bool>(result);
}

const Signature<4> sigDrawline{"_drawline", 4, "painter", "p1", "p2", "transformer"};

const char kDrawlineEntry[] = "api.vorlith._drawline";

/// _drawline once its arguments are matched.
PyObject* drawlineBody(Borrowed painter, Borrowed p1, Borrowed p2, Borrowed transformer) {
    const char* kEntry = kDrawlineEntry;
    Number end1[2], end2[2];
    if (mapEnd(transformer, p1, end1) < 0) return fail(kEntry);
    if (mapEnd(transformer, p2, end2) < 0) return fail(kEntry);
    Number& x1 = end1[0];
    Number& x2 = end2[0];
    Ref w = attribute(transformer, nWidth);
    if (!w) return fail(kEntry);
    bool quiet;
    int wrap = wrapsX(transformer, &quiet);
    if (wrap < 0) return fail(kEntry);
    if (wrap) {
        if (!x1.remainder(w.get())) return fail(kEntry);
        if (!x2.remainder(w.get())) return fail(kEntry);
    }
    // wrapX is read again for the seam test. When neither the first read nor
    // anything since ran Python code (the remainders worked out in doubles),
    // the second read would find what the first found.
    if (!quiet || (wrap && !(x1.isPlain() && x2.isPlain()))) {
        wrap = wrapsX(transformer);
        if (wrap < 0) return fail(kEntry);
    }
    const int split = wrap ? crossesSeam(x1, x2, w.get()) : 0;
    if (split < 0) return fail(kEntry);
    for (Number* n : {&x1, &end1[1], &x2, &end2[1]}) {
        if (!n->toObject()) return fail(kEntry);
    }
    Borrowed y1 = end1[1].get(), y2 = end2[1].get();
    if (!split) {
        if (!callAttr(painter, nDrawLine, x1.get(), y1, x2.get(), y2)) return fail(kEntry);
        return none().release();
    }
    // Two copies one width apart, p1's end first in both: the smaller x moves
    // right in the first, the larger x moves left in the second.
    const int firstIsRight = greater(x1.get(), x2.get());
    if (firstIsRight < 0) return fail(kEntry);
    if (firstIsRight) {
        if (!drawShifted(painter, x1.get(), y1, x2.get(), y2, false, add, w.get())) return fail(kEntry);
        if (!drawShifted(painter, x1.get(), y1, x2.get(), y2, true, subtract, w.get())) return fail(kEntry);
    } else {
        if (!drawShifted(painter, x1.get(), y1, x2.get(), y2, true, add, w.get())) return fail(kEntry);
        if (!drawShifted(painter, x1.get(), y1, x2.get(), y2, false, subtract, w.get())) return fail(kEntry);
    }
    return none().release();
}

PyObject* drawline(PyObject*, PyObject* args, PyObject* kw) {
    Borrowed a[4] = {};
    if (!sigDrawline.parse(args, kw, a)) return fail(kDrawlineEntry);
    return drawlineBody(a[0], a[1], a[2], a[3]);
}

/// The module global _drawline(painter, p1, p2, transformer), looked up now:
/// the module's own function runs its body without an argument tuple.
Ref callDrawline(Borrowed painter, Borrowed p1, Borrowed p2, Borrowed transformer) {
    Ref f = lookupGlobal(nUnderDrawline);
    if (!f) return f;
    if (isKeywordsFunction<drawline>(f.get())) return Ref::steal(drawlineBody(painter, p1, p2, transformer));
    return call(f.get(), painter, p1, p2, transformer);
}

// What a line drawer captured.
RecordType lineDrawerRecord{"api.vorlith.lineDrawer.<locals>", "p1", "p2", "pen"};
enum : std::size_t { kLineP1, kLineP2, kLinePen };

const Signature<2> sigLineDraw{"draw", 2, "painter", "transformer"};

/// The drawer: sets its pen, then _drawline (looked up now) with its two ends.
PyObject* lineDraw(Borrowed rec, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.lineDrawer.draw";
    Borrowed a[2] = {};
    if (!sigLineDraw.parse(args, kw, a)) return fail(kEntry);
    Borrowed painter = a[0], transformer = a[1];
    Borrowed pen = lineDrawerRecord.read(rec, kLinePen);
    if (!pen) return fail(kEntry);
    if (!callAttr(painter, nSetPen, pen)) return fail(kEntry);
    Borrowed p1 = lineDrawerRecord.read(rec, kLineP1);
    if (!p1) return fail(kEntry);
    Borrowed p2 = lineDrawerRecord.read(rec, kLineP2);
    if (!p2) return fail(kEntry);
    if (!callDrawline(painter, p1, p2, transformer)) return fail(kEntry);
    return none().release();
}

FunctionKind lineDrawKind{"lineDrawer.<locals>.draw", nullptr, sigLineDraw, lineDraw};

const Signature<3> sigLineDrawer{"lineDrawer", 3, "p1", "p2", "pen"};

PyObject* lineDrawer(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.lineDrawer";
    Borrowed a[3] = {};
    if (!sigLineDrawer.parse(args, kw, a)) return fail(kEntry);
    Ref rec = lineDrawerRecord.makeWith({a[0], a[1], a[2]});  // p1, p2, pen
    if (!rec) return fail(kEntry);
    Ref draw = lineDrawKind.make(rec.get());
    if (!draw) return fail(kEntry);
    return draw.release();
}

// ---------------------------------------------------------------------------
// Dots: _drawPoint and dotDrawer
// ---------------------------------------------------------------------------

namespace dots {

const Name nDrawPoint{"drawPoint"};
const IntConstant kZero{0};

/// painter.drawPoint(x, y), its result dropped; false with the error set.
bool paint(Borrowed painter, Borrowed x, Borrowed y) {
    return bool(callAttr(painter, nDrawPoint, x, y));
}

/// Truth of `a op b` for Python objects; -1 with the error set.
int compares(Borrowed a, Borrowed b, int op) {
    Ref result = Ref::steal(PyObject_RichCompare(a, b, op));
    return result ? truth(result.get()) : -1;
}

/// Paints the dot for p, plus one copy a texture width away when its reach
/// passes an edge. Returns None, or null with the error set.
PyObject* underDrawPoint(Borrowed p, Borrowed painter, Borrowed penSize, Borrowed transformer) {
    static const char kEntry[] = "api.vorlith._drawPoint";
    Number xy[2];
    if (mapEnd(transformer, p, xy) < 0) return fail(kEntry);
    if (!xy[0].toObject() || !xy[1].toObject()) return fail(kEntry);
    int px, py;
    if (!toInt32(xy[0].get(), px)) return fail(kEntry);
    if (!toInt32(xy[1].get(), py)) return fail(kEntry);
    Ref w = attribute(transformer, nWidth);
    if (!w) return fail(kEntry);
    Ref x = Ref::steal(PyInt_FromLong(px));
    Ref y = Ref::steal(PyInt_FromLong(py));
    if (!x || !y) return fail(kEntry);
    if (!paint(painter, x.get(), y.get())) return fail(kEntry);
    const int wraps = wrapsX(transformer);
    if (wraps < 0) return fail(kEntry);
    if (!wraps) return none().release();
    // The seam tests run on the values' own types: a float penSize compares as a float.
    Ref right = Ref::steal(PyNumber_Add(x.get(), penSize));
    if (!right) return fail(kEntry);
    const int pastRight = compares(right.get(), w.get(), Py_GT);
    if (pastRight < 0) return fail(kEntry);
    if (pastRight) {
        Ref shifted = Ref::steal(PyNumber_Subtract(x.get(), w.get()));
        if (!shifted || !paint(painter, shifted.get(), y.get())) return fail(kEntry);
        return none().release();
    }
    Ref left = Ref::steal(PyNumber_Subtract(x.get(), penSize));
    if (!left) return fail(kEntry);
    const int pastLeft = compares(left.get(), kZero.get(), Py_LT);
    if (pastLeft < 0) return fail(kEntry);
    if (pastLeft) {
        Ref shifted = Ref::steal(PyNumber_Add(x.get(), w.get()));
        if (!shifted || !paint(painter, shifted.get(), y.get())) return fail(kEntry);
    }
    return none().release();
}

RecordType dotRecord{"api.vorlith.dotDrawer.<locals>", "pen", "penSize", "points"};
enum DotField { kPen, kPenSize, kPoints };

const Signature<2> sigDraw{"draw", 2, "painter", "transformer"};

PyObject* draw(Borrowed rec, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.dotDrawer.draw";
    Borrowed a[2] = {};
    if (!sigDraw.parse(args, kw, a)) return fail(kEntry);
    Borrowed painter = a[0], transformer = a[1];
    Borrowed pen = dotRecord.read(rec, kPen);
    if (!pen) return fail(kEntry);
    if (!callAttr(painter, nSetPen, pen)) return fail(kEntry);
    Borrowed points = dotRecord.read(rec, kPoints);
    if (!points) return fail(kEntry);
    const bool drawn = forEach(points, [&](Borrowed p) {
        Borrowed penSize = dotRecord.read(rec, kPenSize);
        return penSize && Ref::steal(underDrawPoint(p, painter, penSize, transformer));
    });
    if (!drawn) return fail(kEntry);
    return none().release();
}

FunctionKind drawKind{"dotDrawer.<locals>.draw", nullptr, sigDraw, draw};

const Signature<3> sigDotDrawer{"dotDrawer", 3, "points", "pen", "penSize"};

PyObject* dotDrawer(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.dotDrawer";
    Borrowed a[3] = {};
    if (!sigDotDrawer.parse(args, kw, a)) return fail(kEntry);
    Ref rec = dotRecord.makeWith({a[1], a[2], a[0]});  // pen, penSize, points
    if (!rec) return fail(kEntry);
    Ref f = drawKind.make(rec.get());
    if (!f) return fail(kEntry);
    return f.release();
}

}  // namespace dots

// ---------------------------------------------------------------------------
// Cardinal spline subdivision: _spline and splineSplit
// ---------------------------------------------------------------------------

namespace spline {

const Name nVec2{"Vec2"};

/// Vec2(*p): a fresh vector from the components of p, with Vec2 looked up now.
Ref vec2From(Borrowed p) {
    Ref cls = lookupGlobal(nVec2);
    if (!cls) return cls;
    Ref components = Ref::steal(PySequence_Tuple(p));
    if (!components) return components;
    return Ref::steal(PyObject_Call(cls.get(), components.get(), nullptr));
}

/// Appends to `weights` the cubic Hermite weights at t of the start tangent,
/// the chord and the end tangent, as Python floats; false with the error set.
bool appendHermiteWeights(Borrowed weights, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Worked out in double from the single-precision powers.
    const double h[3] = {double(t) + (double(t3) - (double(t2) + double(t2))), double(t3) * -2.0 + double(t2) * 3.0,
                         double(t3) - double(t2)};
    for (double value : h) {
        Ref weight = Ref::steal(PyFloat_FromDouble(value));
        if (!weight || PyList_Append(weights, weight.get()) < 0) return false;
    }
    return true;
}

/// The curve point's offset from the segment's start: the cubic Hermite
/// basis over the start tangent m2, the chord p32 and the end tangent m3,
/// with the step's three weights `w`. New reference, or null with the error set.
PyObject* underSpline(Borrowed m2, Borrowed p32, Borrowed m3, PyObject* const* w) {
    static const char kEntry[] = "api.vorlith._spline";
    Ref a = scale(m2, w[0]);
    if (!a) return fail(kEntry);
    Ref b = scale(p32, w[1]);
    if (!b) return fail(kEntry);
    Ref ab = add(a.get(), b.get());
    if (!ab) return fail(kEntry);
    Ref c = scale(m3, w[2]);
    if (!c) return fail(kEntry);
    Ref offset = add(ab.get(), c.get());
    if (!offset) return fail(kEntry);
    return offset.release();
}

const char kSplitEntry[] = "api.vorlith.splineSplit";

/// What every segment of one splineSplit call shares.
struct Loop {
    Borrowed vecs;     // the control points, an exact list
    Py_ssize_t count;  // their number when the loop started
    Borrowed wrapX;    // True or False, as wrapSubtract receives it
    Borrowed c;        // the tangent scale, a Python float
    int steps;
    Borrowed points;   // the result being built
    Borrowed weights;  // a list: three per step, made by the first segment that reaches the step
};

/// The three weights of step tx (1-based), made once per call of splineSplit
/// and kept by loop.weights; null with the error set.
PyObject* const* stepWeights(const Loop& loop, long long tx) {
    if (tx * 3 > PyList_GET_SIZE(loop.weights)) {
        const float t = static_cast<float>(static_cast<double>(tx) / loop.steps);
        if (!appendHermiteWeights(loop.weights, t)) return nullptr;
    }
    return &PyList_GET_ITEM(loop.weights, (tx - 1) * 3);
}

/// vecs[(i + offset) mod count], checked against the list's current length:
/// a rebound wrapSubtract or a vector operation may have shrunk it.
Ref neighbour(const Loop& loop, Py_ssize_t i, Py_ssize_t offset) {
    Py_ssize_t k = (i + offset) % loop.count;
    if (k < 0) k += loop.count;
    if (k >= PyList_GET_SIZE(loop.vecs)) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return Ref();
    }
    return Ref::borrow(PyList_GET_ITEM(loop.vecs, k));
}

/// wrapSubtract(a, b, wrapX), looked up by name at each call; the module's
/// own function runs its body without an argument tuple.
Ref difference(const Loop& loop, Borrowed a, Borrowed b) {
    Ref f = lookupGlobal(nWrapSubtract);
    if (!f) return f;
    if (isKeywordsFunction<wrapSubtract>(f.get())) return Ref::steal(wrapSubtractBody(a, b, loop.wrapX));
    return call(f.get(), a, b, loop.wrapX);
}

/// (a + b) * c, scaled in place as the tangents are.
Ref tangent(Borrowed a, Borrowed b, Borrowed c) {
    Ref sum = add(a, b);
    if (!sum) return sum;
    return Ref::steal(PyNumber_InPlaceMultiply(sum.get(), c));
}

/// Appends the points of segment i, from p2 = vecs[i] towards its successor,
/// at t = 1/steps .. 1. -1 with the error set.
int splitSegment(const Loop& loop, Py_ssize_t i, Borrowed p2) {
    Ref p1 = neighbour(loop, i, -1);
    if (!p1) return failInt(kSplitEntry);
    Ref p3 = neighbour(loop, i, 1);
    if (!p3) return failInt(kSplitEntry);
    Ref p4 = neighbour(loop, i, 2);
    if (!p4) return failInt(kSplitEntry);
    Ref p32 = difference(loop, p3.get(), p2);
    if (!p32) return failInt(kSplitEntry);
    Ref back = difference(loop, p2, p1.get());
    if (!back) return failInt(kSplitEntry);
    Ref m2 = tangent(p32.get(), back.get(), loop.c);
    if (!m2) return failInt(kSplitEntry);
    Ref ahead = difference(loop, p4.get(), p3.get());
    if (!ahead) return failInt(kSplitEntry);
    Ref m3 = tangent(ahead.get(), p32.get(), loop.c);
    if (!m3) return failInt(kSplitEntry);
    // A wide counter: tx runs up to steps inclusive, which may be INT_MAX.
    for (long long tx = 1; tx <= loop.steps; ++tx) {
        PyObject* const* weights = stepWeights(loop, tx);
        if (!weights) return failInt(kSplitEntry);
        Ref offset = Ref::steal(underSpline(m2.get(), p32.get(), m3.get(), weights));
        if (!offset) return failInt(kSplitEntry);
        Ref p = add(p2, offset.get());
        if (!p || PyList_Append(loop.points, p.get()) < 0) return failInt(kSplitEntry);
    }
    return 0;
}

/// The one-point loop: a list holding a fresh Vec2 equal to the point.
PyObject* singlePoint(Borrowed vecs) {
    Ref only = Ref::borrow(PyList_GET_ITEM(vecs, 0));
    Ref v = vec2From(only.get());
    if (!v) return fail(kSplitEntry);
    Ref points = Ref::steal(PyList_New(1));
    if (!points) return fail(kSplitEntry);
    PyList_SET_ITEM(points.get(), 0, v.release());
    return points.release();
}

const Signature<4> sigSplineSplit{"splineSplit", 2, "vecs", "wrapX", "tension", "steps"};

PyObject* splineSplit(PyObject*, PyObject* args, PyObject* kw) {
    Borrowed a[4] = {};
    if (!sigSplineSplit.parse(args, kw, a)) return fail(kSplitEntry);
    const int wrapX = truth(a[1]);
    if (wrapX < 0) return fail(kSplitEntry);
    float tension = 0.0f;
    if (a[2] && !toFloat32(a[2], tension)) return fail(kSplitEntry);
    int steps = 40;
    if (a[3] && !toInt32(a[3], steps)) return fail(kSplitEntry);
    if (!isListOrNone(a[0], "vecs")) return fail(kSplitEntry);
    if (a[0] == Py_None) {
        PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
        return fail(kSplitEntry);
    }
    Ref vecs = Ref::borrow(a[0]);  // a callback may drop the caller's last reference to the list
    const Py_ssize_t count = PyList_GET_SIZE(vecs.get());
    if (count == 0) {
        Ref empty = Ref::steal(PyList_New(0));
        if (!empty) return fail(kSplitEntry);
        return empty.release();
    }
    if (count == 1) return singlePoint(vecs.get());
    Ref c = Ref::steal(PyFloat_FromDouble((1.0 - double(tension)) * 0.5));
    if (!c) return fail(kSplitEntry);
    Ref points = Ref::steal(PyList_New(0));
    if (!points) return fail(kSplitEntry);
    Ref weights = Ref::steal(PyList_New(0));
    if (!weights) return fail(kSplitEntry);
    const Loop loop{vecs.get(), count, wrapX ? Py_True : Py_False, c.get(), steps, points.get(), weights.get()};
    // Walked like a Python for loop over the list: its length is read anew each time.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(vecs.get()); ++i) {
        Ref p2 = Ref::borrow(PyList_GET_ITEM(vecs.get(), i));
        if (splitSegment(loop, i, p2.get()) < 0) return nullptr;
    }
    return points.release();
}

}  // namespace spline

// ---------------------------------------------------------------------------
// Spline regions: splineRegionDrawer
// ---------------------------------------------------------------------------

namespace regions {

const Name nSplineSplit{"splineSplit"};
const IntConstant kSteps{16};  // subdivisions per segment of an outline

RecordType regionRecord{"api.vorlith.splineRegionDrawer.<locals>", "pen", "points", "tension"};
enum RegionField { kPen, kPoints, kTension };

/// A new list of Vec2 made from the current content of `points`.
Ref controlPoints(Borrowed points) {
    Ref vecs = Ref::steal(PyList_New(0));
    if (!vecs) return vecs;
    const bool made = forEach(points, [&](Borrowed p) {
        Ref v = spline::vec2From(p);
        return v && PyList_Append(vecs.get(), v.get()) == 0;
    });
    if (!made) return Ref();
    return vecs;
}

const Signature<2> sigDraw{"draw", 2, "painter", "transformer"};

PyObject* draw(Borrowed rec, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.splineRegionDrawer.draw";
    Borrowed a[2] = {};
    if (!sigDraw.parse(args, kw, a)) return fail(kEntry);
    Borrowed painter = a[0], transformer = a[1];
    Borrowed pen = regionRecord.read(rec, kPen);
    if (!pen) return fail(kEntry);
    if (!callAttr(painter, nSetPen, pen)) return fail(kEntry);
    Borrowed points = regionRecord.read(rec, kPoints);
    if (!points) return fail(kEntry);
    Ref vecs = controlPoints(points);
    if (!vecs) return fail(kEntry);
    if (PyList_GET_SIZE(vecs.get()) == 0) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return fail(kEntry);
    }
    Ref last = Ref::borrow(PyList_GET_ITEM(vecs.get(), 0));
    Ref split = lookupGlobal(nSplineSplit);
    if (!split) return fail(kEntry);
    Ref wrapX = attribute(transformer, nWrapX);
    if (!wrapX) return fail(kEntry);
    Borrowed tension = regionRecord.read(rec, kTension);
    if (!tension) return fail(kEntry);
    Ref outline = call(split.get(), vecs.get(), wrapX.get(), tension, kSteps.get());
    if (!outline) return fail(kEntry);
    const bool drawn = forEach(outline.get(), [&](Borrowed p) {
        if (!callDrawline(painter, last.get(), p, transformer)) return false;
        last = Ref::borrow(p);
        return true;
    });
    if (!drawn) return fail(kEntry);
    return none().release();
}

FunctionKind drawKind{"splineRegionDrawer.<locals>.draw", nullptr, sigDraw, draw};

const Signature<3> sigSplineRegionDrawer{"splineRegionDrawer", 2, "points", "pen", "tension"};

PyObject* splineRegionDrawer(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.splineRegionDrawer";
    Borrowed a[3] = {};
    if (!sigSplineRegionDrawer.parse(args, kw, a)) return fail(kEntry);
    float tension = 0.0f;
    if (a[2] && !toFloat32(a[2], tension)) return fail(kEntry);
    Ref tensionValue = Ref::steal(PyFloat_FromDouble(tension));
    if (!tensionValue) return fail(kEntry);
    Ref rec = regionRecord.makeWith({a[1], a[0], tensionValue.get()});  // pen, points, tension
    if (!rec) return fail(kEntry);
    // An assertion: checked only while the interpreter's assertions are enabled (not under -O).
    if (!Py_OptimizeFlag) {
        const Py_ssize_t n = PyObject_Size(regionRecord.read(rec.get(), kPoints));
        if (n < 0) return fail(kEntry);
        if (n <= 1) {
            PyErr_SetString(PyExc_AssertionError, "region must have at least 2 points");
            return fail(kEntry);
        }
    }
    Ref f = drawKind.make(rec.get());
    if (!f) return fail(kEntry);
    return f.release();
}

}  // namespace regions

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

PyMethodDef functionDefs[] = {
    keywordsFunction<wrapSubtract>("wrapSubtract",
     "wrapSubtract(p1, p2, bool wrapX=True)\n\n"
     "    returns p1 - p2 with the x difference taken the short way across the seam:\n"
     "    an x difference over 0.5 loses 1, one under -0.5 gains 1 (once, compared in\n"
     "    single precision). The difference object is adjusted in place and returned;\n"
     "    y is never changed. With wrapX false the plain difference is returned.\n"
     "    "),
    keywordsFunction<scaleToTex>("scaleToTex",
     "scaleToTex(p, win)\n\n"
     "    converts a vector describing a delta (praabably from wrapSubtract) into pixel units.\n"
     "    This is pretty much only useful for getting distances in texture pixels between points on a model.\n"
     "    Useful for things like seeing if the user clicked near enough to a drawn dot to be on it.\n"
     "    "),
    keywordsFunction<underWrapSubtract>("_wrapSubtract", "_wrapSubtract(p1, p2, transformer)"),
    keywordsFunction<drawline>("_drawline", "_drawline(painter, p1, p2, transformer)"),
    keywordsFunction<lineDrawer>("lineDrawer",
     "lineDrawer(p1, p2, pen)\n\n"
     "    returns a callable (closure) for drawing lines. Use result as a drawer with drawTex\n\n"
     "    This handels wrapping if appropiate,\n"
     "    which means if you auctualy wish to draw the long way around a loop,\n"
     "    you need to break up the line into multiple lines.\n"
     "    "),
    keywordsFunction<dots::dotDrawer>("dotDrawer",
     "dotDrawer(points, pen, penSize)\n\n"
     "    returns a callable (closure) for drawing dots. Use result as a drawer with drawTex\n"
     "    "),
    keywordsFunction<spline::splineSplit>("splineSplit",
     "splineSplit(list vecs, bool wrapX, float tension=0.0, int steps=40)\n\n"
     "    Takes a list of points defining a closed loop, and subdivides it using a Cardinal spline.\n"
     "    "),
    keywordsFunction<regions::splineRegionDrawer>("splineRegionDrawer",
     "splineRegionDrawer(points, pen, float tension=0.0)\n\n"
     "    returns a callable (closure) for drawing closed spline based loops. Use result as a drawer with drawTex\n"
     "    "),
};

PyObject* builtinObject = nullptr;  // the only base of Transformer, kept for the process
HostType mutableMesh;  // checked at import, kept for the process

/// The built-in `object`, or NameError.
bool resolveObject() {
    if (builtinObject) return true;
    builtinObject = PyObject_GetAttr(builtins(), nObject.get());
    if (!builtinObject && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", "object");
    }
    return builtinObject != nullptr;
}

/// __pyx_capi__: the module's own, or a new dict, with both entry points.
bool publishCapi(Borrowed module) {
    Ref capi = Ref::steal(PyObject_GetAttrString(module, "__pyx_capi__"));
    if (!capi) {
        PyErr_Clear();
        capi = Ref::steal(PyDict_New());
        if (!capi || PyObject_SetAttrString(module, "__pyx_capi__", capi.get()) < 0) return false;
    }
    struct Entry { const char* name; void* fn; const char* sig; };
    const Entry entries[] = {
        {"cWrapSubtract", reinterpret_cast<void*>(&cWrapSubtract), kWrapSubtractSig},
        {"cWrapSubtractInPlace", reinterpret_cast<void*>(&cWrapSubtractInPlace), kWrapSubtractInPlaceSig},
    };
    for (const Entry& e : entries) {
        Ref capsule = Ref::steal(PyCapsule_New(e.fn, e.sig, nullptr));
        if (!capsule || PyDict_SetItemString(capi.get(), e.name, capsule.get()) < 0) return false;
    }
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void initvorlith() {
    initialise(kModule, [](ModuleInit& init) {
        py::check(resolveObject());
        py::check(prepareFunctions());
        py::check(publishCapi(init.module()));
        py::check(prepareRecords());
        py::check(importHostType("api.model.model", "MutableMesh", sizeof(model::MutableMeshObject), mutableMesh));
        init.importNames("panda3d.core", {"PNMPainter", "Vec2"});
        init.storeFunctions(functionDefs);
        init.store(nTransformer.get(), makeTransformer(builtinObject));
        init.storeFunctions(drawTexDefs);
        init.store("__test__", Ref::steal(PyDict_New()));
    });
}
