// api.vorlith: repaints a model's texture from an ordered list of drawers, and
// the seam-aware vector arithmetic behind them (at Python level and as two
// C-level entry points published in __pyx_capi__).
//
// Projected x runs across the texture from 0 to 1 and wraps: x = 1 meets x = 0
// at the seam. Every module-level name a function uses is looked up when the
// statement runs, so host code may rebind it.
#include "api/model/model.h"
#include "modkit/args.h"
#include "modkit/call.h"
#include "modkit/convert.h"
#include "modkit/function.h"
#include "modkit/globals.h"
#include "modkit/imports.h"
#include "modkit/items.h"
#include "modkit/methods.h"
#include "modkit/module.h"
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
    if (dx > 0.5f) return dx - 1.0f;
    if (dx < -0.5f) return dx + 1.0f;
    return dx;
}

vec2 cWrapSubtract(vec2 p1, vec2 p2) {
    vec2 d{p1.x - p2.x, p1.y - p2.y};
    d.x = wrapped(d.x);
    return d;
}

/// `out` may point at the storage either input was copied from.
void cWrapSubtractInPlace(vec2 p1, vec2 p2, vec2* out) {
    out->x = p1.x - p2.x;
    out->y = p1.y - p2.y;
    float x = wrapped(out->x);
    if (x != out->x) out->x = x;
}

const char kWrapSubtractSig[] =
    "struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, "
    "struct __pyx_t_3api_5model_5model_vec2)";
const char kWrapSubtractInPlaceSig[] =
    "void (struct __pyx_t_3api_5model_5model_vec2, struct __pyx_t_3api_5model_5model_vec2, "
    "struct __pyx_t_3api_5model_5model_vec2 *)";

const Signature<3> sigWrapSubtract{"wrapSubtract", 2, "p1", "p2", "wrapX"};

PyObject* wrapSubtract(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith.wrapSubtract";
    Borrowed a[3] = {nullptr, nullptr, Py_True};
    if (!sigWrapSubtract.parse(args, kw, a)) return fail(kEntry);
    const int wrapX = truth(a[2]);
    if (wrapX < 0) return fail(kEntry);
    Ref d = Ref::steal(PyNumber_Subtract(a[0], a[1]));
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

const Signature<3> sigUnderWrapSubtract{"_wrapSubtract", 3, "p1", "p2", "transformer"};

PyObject* underWrapSubtract(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "api.vorlith._wrapSubtract";
    Borrowed a[3] = {};
    if (!sigUnderWrapSubtract.parse(args, kw, a)) return fail(kEntry);
    Ref f = lookupGlobal(nWrapSubtract);
    if (!f) return fail(kEntry);
    Ref wrapX = Ref::steal(PyObject_GetAttr(a[2], nWrapX.get()));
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
    Ref s = Ref::steal(PyObject_GetAttr(win, nProjectScale.get()));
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

// ---------------------------------------------------------------------------
// Lines: _drawline and lineDrawer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Dots: _drawPoint and dotDrawer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Cardinal spline subdivision: _spline and splineSplit
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Spline regions: splineRegionDrawer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

PyMethodDef functionDefs[] = {
    keywordsFunction("wrapSubtract", wrapSubtract,
     "wrapSubtract(p1, p2, bool wrapX=True)\n\n"
     "    returns p1 - p2 with the x difference taken the short way across the seam:\n"
     "    an x difference over 0.5 loses 1, one under -0.5 gains 1 (once, compared in\n"
     "    single precision). The difference object is adjusted in place and returned;\n"
     "    y is never changed. With wrapX false the plain difference is returned.\n"
     "    "),
    keywordsFunction("scaleToTex", scaleToTex,
     "scaleToTex(p, win)\n\n"
     "    converts a vector describing a delta (praabably from wrapSubtract) into pixel units.\n"
     "    This is pretty much only useful for getting distances in texture pixels between points on a model.\n"
     "    Useful for things like seeing if the user clicked near enough to a drawn dot to be on it.\n"
     "    "),
    keywordsFunction("_wrapSubtract", underWrapSubtract, "_wrapSubtract(p1, p2, transformer)"),
    // _drawline and lineDrawer entries follow here.
    // dotDrawer, splineSplit and splineRegionDrawer entries follow here.
};

PyObject* builtinObject = nullptr;  // the only base of Transformer, kept for the process
PyObject* mutableMeshType = nullptr;
void* mutableMeshVtable = nullptr;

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

/// The host's MutableMesh, checked against the record this module was built against.
bool importMutableMesh() {
    Ref type = importType("api.model.model", "MutableMesh", sizeof(model::MutableMeshObject));
    if (!type) return false;
    void* vtable = importVtable(type.get());
    if (!vtable) return false;
    Py_XDECREF(mutableMeshType);
    mutableMeshType = type.release();
    mutableMeshVtable = vtable;
    return true;
}

/// from panda3d.core import PNMPainter, Vec2
bool importPanda(ModuleInit& init) {
    Ref fromlist = Ref::steal(Py_BuildValue("[ss]", "PNMPainter", "Vec2"));
    if (!fromlist) return false;
    Ref core = importModule("panda3d.core", fromlist.get());
    if (!core) return false;
    return init.store("PNMPainter", importFrom(core.get(), "PNMPainter")) &&
           init.store("Vec2", importFrom(core.get(), "Vec2"));
}

bool storeFunctions(ModuleInit& init) {
    for (PyMethodDef& def : functionDefs) {
        if (!init.store(def.ml_name, Ref::steal(PyCFunction_NewEx(&def, nullptr, moduleNameObject())))) return false;
    }
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void initvorlith() {
    ModuleInit init(kModule);
    if (!init.begin()) return init.fail();
    if (!resolveObject()) return init.fail();
    if (!prepareFunctions()) return init.fail();
    if (!publishCapi(init.module())) return init.fail();
    if (!prepareRecords()) return init.fail();
    if (!importMutableMesh()) return init.fail();
    if (!importPanda(init)) return init.fail();
    if (!storeFunctions(init)) return init.fail();
    // Transformer and drawTex follow here.
    if (!init.store("__test__", Ref::steal(PyDict_New()))) return init.fail();
}
