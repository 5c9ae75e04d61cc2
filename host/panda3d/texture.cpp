// Texture: a name, a size and a format, made empty and set up as the engine's textures are.
#include "host/panda3d/texture.h"

#include <new>
#include <string>

#include "host/common/pytype.h"
#include "host/panda3d/filename.h"
#include "host/panda3d/image.h"
#include "host/panda3d/png_io.h"

namespace host::panda {
namespace {

// The engine's numbers for the component types and formats the host uses.
constexpr long unsignedByte = 0;
constexpr long formatRgb = 7;
constexpr long formatRgba = 12;

// Holds no pixels: load and read take over an image's size and whether it has alpha, nothing else.
// The name is set once, in textureNew, and the object owns that reference until textureDealloc.
struct TextureObject {
    PyObject_HEAD
    PyObject* name;  // str (owned)
    int xsize, ysize, zsize;
    int componentType, format;
};

PyTypeObject textureType{};

TextureObject* texture(Borrowed o) noexcept { return reinterpret_cast<TextureObject*>(o); }

/// Texture(name=''): 0 x 1 x 1, unsigned bytes, RGB.
PyObject* textureNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    // Positional and keyword arguments are counted together, so Texture("a", name="b") counts 2
    // and is refused here, before the parser sees it. `kwds` is null when no keyword is passed.
    Py_ssize_t n = PyTuple_GET_SIZE(args) + (kwds ? PyDict_Size(kwds) : 0);
    if (n > 1) {
        PyErr_Format(PyExc_TypeError, "Texture() takes at most 1 argument (%d given)", int(n));
        return nullptr;
    }
    static char* keywords[] = {cname("name"), nullptr};
    PyObject* given = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:Texture", keywords, &given)) return nullptr;
    Ref name = given ? Ref::steal(engine::textArgument(given, "Texture")) : Ref::steal(strFromFormat("%s", ""));
    if (!name) return nullptr;
    // Allocating once the name is ready means that a bad name leaves no half-built object, and a
    // failed allocation drops the name through its Ref.
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    TextureObject* t = texture(self.get());
    t->name = name.release();
    t->xsize = 0;
    t->ysize = t->zsize = 1;
    t->componentType = unsignedByte;
    t->format = formatRgb;
    return self.release();
}

void textureDealloc(PyObject* o) {
    // Py_CLEAR nulls the field before it drops the reference, so code run by that release cannot
    // meet a dangling name.
    Py_CLEAR(texture(o)->name);
    Py_TYPE(o)->tp_free(o);
}

PyObject* getName(PyObject* o, PyObject*) { return Ref::borrow(texture(o)->name).release(); }
PyObject* getXSize(PyObject* o, PyObject*) { return intFromLong(texture(o)->xsize); }
PyObject* getYSize(PyObject* o, PyObject*) { return intFromLong(texture(o)->ysize); }
PyObject* getZSize(PyObject* o, PyObject*) { return intFromLong(texture(o)->zsize); }
PyObject* getFormat(PyObject* o, PyObject*) { return intFromLong(texture(o)->format); }
PyObject* getComponentType(PyObject* o, PyObject*) { return intFromLong(texture(o)->componentType); }

/// setup2dTexture() keeps the size; setup2dTexture(x, y, component_type, format) sets it all.
PyObject* setup2dTexture(PyObject* o, PyObject* args) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 0 && n != 4) {
        // `n` leaves out self but the message counts it: two arguments are reported as "3 given".
        PyErr_Format(PyExc_TypeError, "setup_2d_texture() takes 1 or 5 arguments (%d given)", int(n + 1));
        return nullptr;
    }
    int v[4];
    // All four values are converted before the object is touched, so a bad third argument leaves
    // the old size and format in place. With no arguments `v` stays unset, which is why it is read
    // only when n is 4.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!intArg(PyTuple_GET_ITEM(args, i), v[i])) return nullptr;
    TextureObject* t = texture(o);
    if (n == 4) t->xsize = v[0], t->ysize = v[1], t->componentType = v[2], t->format = v[3];
    t->zsize = 1;
    return modkit::immortal(Py_None).release();
}

/// Takes the image's size (and whether it has alpha) as the texture's.
void takeSize(Borrowed o, int x, int y, int channels) {
    TextureObject* t = texture(o);
    t->xsize = x, t->ysize = y, t->zsize = 1;
    t->componentType = unsignedByte;
    // Grey with alpha (2 channels) counts as RGBA, just as 4 channels do; plain grey counts as
    // RGB.
    t->format = channels == 2 || channels == 4 ? formatRgba : formatRgb;
}

PyObject* load(PyObject* o, PyObject* image) {
    Raster* r = rasterOf(image);
    if (!r) {
        PyErr_Format(PyExc_TypeError, "Texture.load() argument 1 must be PNMImage, not %.200s",
                     Py_TYPE(image)->tp_name);
        return nullptr;
    }
    takeSize(o, r->xsize(), r->ysize(), r->channels());
    return boolRef(true).release();
}

PyObject* read(PyObject* o, PyObject* file) {
    std::string path;
    if (!pathOf(file, path)) {
        PyErr_Format(PyExc_TypeError, "Texture.read() argument 1 must be Filename, not %.200s", Py_TYPE(file)->tp_name);
        return nullptr;
    }
    Pixels p;
    // A C++ exception must not unwind through the interpreter's C frames, so running out of memory
    // becomes a MemoryError. When readImageFile reports failure no error is raised: the result is
    // False and the texture keeps its earlier size.
    try {
        if (!readImageFile(path.c_str(), p)) return boolRef(false).release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    takeSize(o, p.xsize, p.ysize, p.channels);
    return boolRef(true).release();
}

PyMethodDef methods[] = {
    {"getName", getName, METH_NOARGS, "The texture's name."},
    {"getXSize", getXSize, METH_NOARGS, "Width in texels."},
    {"getYSize", getYSize, METH_NOARGS, "Height in texels."},
    {"getZSize", getZSize, METH_NOARGS, "Depth in texels (1 for a 2D texture)."},
    {"getFormat", getFormat, METH_NOARGS, "The format number (F_rgb, F_rgba, ...)."},
    {"getComponentType", getComponentType, METH_NOARGS, "The component type number (T_unsigned_byte, ...)."},
    {"setup2dTexture", setup2dTexture, METH_VARARGS,
     "setup2dTexture() or setup2dTexture(x_size, y_size, component_type, format)."},
    {"load", load, METH_O, "load(image) -> bool: takes the image's size."},
    {"read", read, METH_O, "read(filename) -> bool: takes the file's image size."},
    {nullptr, nullptr, 0, nullptr},
};

// Works only after PyType_Ready, which creates tp_dict. The dict takes its own reference and `v`
// gives up its one on return.
bool addConstant(const char* name, long value) {
    Ref v = Ref::steal(intFromLong(value));
    return v && PyDict_SetItemString(textureType.tp_dict, name, v.get()) == 0;
}

}  // namespace

bool addTextureType(Borrowed module) {
    initType(textureType, "panda3d.core.Texture", sizeof(TextureObject), Py_TPFLAGS_DEFAULT,
             "Texture(name=''): an empty texture; setup2dTexture gives it a size.");
    textureType.tp_new = textureNew;
    textureType.tp_dealloc = textureDealloc;
    textureType.tp_methods = methods;
    return PyType_Ready(&textureType) == 0 && addConstant("T_unsigned_byte", unsignedByte) &&
           addConstant("F_rgb", formatRgb) && addConstant("F_rgba", formatRgba) &&
           addType(module, textureType, "Texture");
}

}  // namespace host::panda
