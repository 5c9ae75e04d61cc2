// Texture: only its size, which is all the modules ask of the editor's model texture.
#include "host/panda3d/texture.h"

#include "host/common/pytype.h"
#include "host/panda3d/raster.h"

namespace host::panda {
namespace {

struct TextureObject {
    PyObject_HEAD
    int xsize;
    int ysize;
};

PyTypeObject textureType{};

TextureObject* texture(Borrowed o) noexcept { return reinterpret_cast<TextureObject*>(o); }

PyObject* textureNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("x_size"), cname("y_size"), nullptr};
    Py_ssize_t x, y;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&O&:Texture", keywords, indexArg, &x, indexArg, &y)) return nullptr;
    if (!Raster::validSize(x, y)) {
        PyErr_Format(PyExc_ValueError, "Texture size %zd x %zd is out of range", x, y);
        return nullptr;
    }
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    texture(self.get())->xsize = static_cast<int>(x);
    texture(self.get())->ysize = static_cast<int>(y);
    return self.release();
}

PyObject* getXSize(PyObject* o, PyObject*) { return intFromLong(texture(o)->xsize); }
PyObject* getYSize(PyObject* o, PyObject*) { return intFromLong(texture(o)->ysize); }

PyMethodDef methods[] = {
    {"getXSize", getXSize, METH_NOARGS, "Width in texels."},
    {"getYSize", getYSize, METH_NOARGS, "Height in texels."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool addTextureType(Borrowed module) {
    initType(textureType, "panda3d.core.Texture", sizeof(TextureObject), Py_TPFLAGS_DEFAULT,
             "Texture(x_size, y_size): a texture of the given size.");
    textureType.tp_new = textureNew;
    textureType.tp_methods = methods;
    return addType(module, textureType, "Texture");
}

}  // namespace host::panda
