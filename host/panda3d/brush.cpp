// PNMBrush: makePixel, makeSpot, makeImage and makeTransparent, with the engine's argument rules.
#include "host/panda3d/brush.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "host/common/pytype.h"
#include "host/panda3d/float32.h"
#include "host/panda3d/image.h"

namespace host::panda {
namespace {

// The pen is const and shared: wrappers of one pointer refer to the same pen, and it outlives any
// single wrapper while others hold it.
struct BrushObject {
    PyObject_HEAD
    std::shared_ptr<const Brush> pen;  // constructed in wrapBrush, destroyed in brushDealloc
};

PyTypeObject brushType{};

// Unchecked; for an object of unknown type, ask brushOf first.
BrushObject* object(Borrowed o) noexcept { return reinterpret_cast<BrushObject*>(o); }

/// Reads a 4-component colour: a 4-tuple of numbers or a 4-component vector, never a list.
bool readColour(Borrowed colour, const char* method, float (&out)[4]) {
    // Tuples pass at once. Lists, str and bytes are turned away by type, and what remains has only
    // to support the sequence protocol, as a vector does.
    const bool shaped = PyTuple_Check(colour) || (!PyList_Check(colour) && !PyUnicode_Check(colour) &&
                                                  !PyBytes_Check(colour) && PySequence_Check(colour));
    // Copying into a tuple fixes the length and keeps the items alive while they are converted. An
    // error from the copy is cleared, because the TypeError below replaces it.
    Ref seq = Ref::steal(shaped ? PySequence_Tuple(colour) : nullptr);
    PyErr_Clear();
    bool ok = seq && PyTuple_GET_SIZE(seq.get()) == 4;
    for (Py_ssize_t i = 0; ok && i < 4; ++i) {
        const double v = PyFloat_AsDouble(PyTuple_GET_ITEM(seq.get(), i));
        // -1.0 is also a valid component, so it counts as a failure only when an error is set. On
        // failure out may be partly written, and callers must not use it.
        ok = !(v == -1.0 && PyErr_Occurred());
        out[i] = toFloat32(v);
    }
    if (ok) return true;
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "PNMBrush.%s() argument 0 must be LVecBase4f, not %.200s", method,
                 Py_TYPE(colour)->tp_name);
    return false;
}

/// An effect number the engine does not know still makes a brush, one that paints nothing;
/// the engine says so once per place that looks at it.
void checkEffect(int effect, int looks) {
    // Valid numbers run from 0 to brushEffectCount - 1, so 4 is accepted on Python 3 and reported
    // on Python 2. No exception is raised either way.
    if (effect >= 0 && effect < brushEffectCount) return;
    for (int i = 0; i < looks; ++i) PySys_WriteStderr(":pnmimage(error): **Invalid BrushEffect (%d)**\n", effect);
}

// Folds every unknown number into -1, so 7 and -3 both become -1 and a Brush never carries an
// arbitrary effect.
int paintedEffect(int effect) noexcept { return effect >= 0 && effect < brushEffectCount ? effect : -1; }

// Moves the finished pen into shared, const storage. A C++ exception must not cross into the
// interpreter, so a failed allocation becomes MemoryError and an empty Ref.
Ref newBrush(Brush&& pen) {
    try {
        return wrapBrush(std::make_shared<const Brush>(std::move(pen)));
    } catch (const std::bad_alloc&) {
        return Ref::steal(PyErr_NoMemory());
    }
}

PyObject* makePixel(PyObject*, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("color"), cname("effect"), nullptr};
    Borrowed colour;
    int effect = int(Effect::Blend);
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|i:make_pixel", keywords, &colour, &effect)) return nullptr;
    Brush pen;
    if (!readColour(colour, "make_pixel", pen.colour)) return nullptr;
    // Reported only once the colour is accepted, so a call that ends in TypeError prints nothing.
    checkEffect(effect, 1);
    pen.kind = Brush::Kind::Pixel;
    pen.effect = paintedEffect(effect);
    // defaultPen sets the same centre, since it stands for a pen made here; change both together.
    pen.xc = pen.yc = 0.5f;
    return newBrush(std::move(pen)).release();
}

PyObject* makeSpot(PyObject*, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("color"), cname("radius"), cname("fuzzy"), cname("effect"), nullptr};
    Borrowed colour, fuzzy;
    double radius;
    int effect = int(Effect::Blend);
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OdO|i:make_spot", keywords, &colour, &radius, &fuzzy, &effect))
        return nullptr;
    float rgba[4];
    if (!readColour(colour, "make_spot", rgba)) return nullptr;
    // The truth test can run Python code and fail with -1, so it is settled before anything is
    // printed or built.
    const int soft = PyObject_IsTrue(fuzzy);
    if (soft < 0) return nullptr;
    // An unknown effect is reported twice for a spot, and before the radius is checked, so the
    // lines appear even if the call then raises ValueError.
    checkEffect(effect, 2);
    Brush pen;
    try {
        if (!makeSpotBrush(toFloat32(radius), soft != 0, rgba, paintedEffect(effect), pen)) {
            // %g prints six significant digits, so even -1.23457e+308 takes 13 characters and
            // fits. The message shows the radius as passed, before it was narrowed to a float.
            char shown[32];  // the interpreter's formats have no %g
            std::snprintf(shown, sizeof shown, "%g", radius);
            PyErr_Format(PyExc_ValueError, "PNMBrush.make_spot(): radius %s gives no brush size (at most %d pixels)",
                         shown, maxSpotSize);
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return newBrush(std::move(pen)).release();
}

PyObject* makeImage(PyObject*, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("image"), cname("xc"), cname("yc"), cname("effect"), nullptr};
    Borrowed image;
    double xc, yc;
    int effect = int(Effect::Blend);
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "Odd|i:make_image", keywords, &image, &xc, &yc, &effect))
        return nullptr;
    // The raster still belongs to the image object, so it is copied below; later edits to the
    // image then leave the pen unchanged.
    const Raster* pixels = rasterOf(image);
    if (!pixels) {
        PyErr_Format(PyExc_TypeError, "PNMBrush.make_image() argument 0 must be panda3d.core.PNMImage, not %.200s",
                     Py_TYPE(image)->tp_name);
        return nullptr;
    }
    checkEffect(effect, 1);
    Brush pen;
    pen.kind = Brush::Kind::Image;
    pen.effect = paintedEffect(effect);
    pen.xc = toFloat32(xc);
    pen.yc = toFloat32(yc);
    try {
        pen.image = std::make_shared<const Raster>(*pixels);  // the brush keeps its own copy
        // Runs after the image is set and while the pen can still be modified, since newBrush
        // makes it const. Both the copy and this step are inside the try because they may run out
        // of memory.
        pen.decode();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return newBrush(std::move(pen)).release();
}

// Each call makes a new pen, so two results of makeTransparent() do not compare equal.
PyObject* makeTransparent(PyObject*, PyObject*) {
    try {
        return wrapBrush(transparentPen()).release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// Makes PNMBrush() raise. The factories are unaffected, because wrapBrush allocates the object
// without going through tp_new.
PyObject* brushNew(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "cannot init abstract class");
    return nullptr;
}

// The interpreter knows nothing of C++ members, so the pointer is destroyed by hand before its
// memory goes. PyObject_Del pairs with PyObject_New in wrapBrush.
void brushDealloc(PyObject* o) {
    object(o)->pen.~shared_ptr();
    PyObject_Del(o);
}

// Two wrappers are equal when they hold the same pen, as the engine compares its pointers.
PyObject* brushCompare(PyObject* a, PyObject* b, int op) {
    // For a foreign operand or an ordering operator Python gets NotImplemented and applies its own
    // fallback, so comparing a brush with a number by == gives False.
    if (!brushOf(a) || !brushOf(b) || (op != Py_EQ && op != Py_NE)) return notImplemented().release();
    const bool same = object(a)->pen == object(b)->pen;
    // One expression serves both operators: for the same pen, == gives true == true, True, and !=
    // gives true == false, False.
    return boolRef(same == (op == Py_EQ)).release();
}

// Hashes the pen's address, not the wrapper's, so that equal wrappers hash alike. The shift drops
// low bits that alignment tends to leave zero, and -1 becomes -2 because a hash slot returns -1 to
// signal an error.
HashValue brushHash(PyObject* o) {
    const auto h = static_cast<HashValue>(reinterpret_cast<std::uintptr_t>(object(o)->pen.get()) >> 4);
    return h == -1 ? -2 : h;
}

// Both spellings of a name share one function, so error messages use the underscore form whichever
// was called. METH_STATIC means no brush is passed in, hence the unnamed first parameters.
PyMethodDef methods[] = {
    {"makePixel", withKeywords(makePixel), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "makePixel(color, effect=BE_blend): a pen painting the one pixel under it."},
    {"make_pixel", withKeywords(makePixel), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
    {"makeSpot", withKeywords(makeSpot), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "makeSpot(color, radius, fuzzy, effect=BE_blend): a round pen, hard-edged or fading out."},
    {"make_spot", withKeywords(makeSpot), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
    {"makeImage", withKeywords(makeImage), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "makeImage(image, xc, yc, effect=BE_blend): a pen stamping a copy of the image, centred on (xc, yc)."},
    {"make_image", withKeywords(makeImage), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
    {"makeTransparent", makeTransparent, METH_NOARGS | METH_STATIC, "makeTransparent(): a pen painting nothing."},
    {"make_transparent", makeTransparent, METH_NOARGS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A row's position is its constant's value, so BE_lighten is 3 and the rows must not be reordered.
// The loop stops at brushEffectCount, which leaves BE_add undefined on Python 2.
bool addEffects(Borrowed dict) {
    static const char* const names[][2] = {
        {"BE_set", "BESet"}, {"BE_blend", "BEBlend"}, {"BE_darken", "BEDarken"}, {"BE_lighten", "BELighten"},
        {"BE_add", "BEAdd"}};
    for (int e = 0; e < brushEffectCount; ++e) {
        Ref value = Ref::steal(intFromLong(e));
        if (!value || PyDict_SetItemString(dict, names[e][0], value.get()) < 0 ||
            PyDict_SetItemString(dict, names[e][1], value.get()) < 0)
            return false;
    }
    return true;
}

}  // namespace

// The result points into the wrapper itself and is valid only while that object lives; copy the
// shared_ptr to keep the pen longer.
const std::shared_ptr<const Brush>* brushOf(Borrowed o) noexcept {
    return PyObject_TypeCheck(o, &brushType) ? &object(o)->pen : nullptr;
}

Ref wrapBrush(std::shared_ptr<const Brush> pen) noexcept {
    BrushObject* b = PyObject_New(BrushObject, &brushType);
    // PyObject_New runs no constructors, so the member is built in place; a plain assignment would
    // first try to release whatever the raw memory held.
    if (b) new (&b->pen) std::shared_ptr<const Brush>(std::move(pen));
    return Ref::steal(reinterpret_cast<PyObject*>(b));
}

// Builds a new pen on every call, so pens from separate calls are not equal under brushCompare.
std::shared_ptr<const Brush> defaultPen() {
    Brush pen;
    pen.kind = Brush::Kind::Pixel;
    pen.xc = pen.yc = 0.5f;
    return std::make_shared<const Brush>(pen);  // black, opaque
}

std::shared_ptr<const Brush> transparentPen() { return std::make_shared<const Brush>(); }

bool addBrushType(Borrowed module) {
    // Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type.
    initType(brushType, "panda3d.core.PNMBrush", sizeof(BrushObject), Py_TPFLAGS_DEFAULT,
             "A pen for PNMPainter; made by PNMBrush.makePixel, makeSpot, makeImage or makeTransparent.");
    brushType.tp_new = brushNew;
    brushType.tp_dealloc = brushDealloc;
    brushType.tp_richcompare = brushCompare;
    // Set along with tp_richcompare, because a type that defines comparison does not inherit a
    // hash.
    brushType.tp_hash = brushHash;
    brushType.tp_methods = methods;
    // The effect constants go into tp_dict, which exists only once the type is ready. They bypass
    // the attribute cache, hence the PyType_Modified call after them.
    if (PyType_Ready(&brushType) < 0 || !addEffects(brushType.tp_dict)) return false;
    PyType_Modified(&brushType);
    return addType(module, brushType, "PNMBrush");
}

}  // namespace host::panda
