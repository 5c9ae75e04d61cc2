// PNMImage: construction, pixel access, fill and PNG read/write.
#include "host/panda3d/image.h"

#include <new>

#include "host/common/pytype.h"
#include "host/panda3d/png_io.h"

namespace host::panda {
namespace {

struct ImageObject {
    PyObject_HEAD
    Raster raster;  // constructed in imageNew, destroyed in imageDealloc
};

PyTypeObject imageType{};

Raster& raster(Borrowed o) noexcept { return reinterpret_cast<ImageObject*>(o)->raster; }

bool checkSize(Py_ssize_t x, Py_ssize_t y) {
    if (Raster::validSize(x, y)) return true;
    PyErr_Format(PyExc_ValueError, "PNMImage size %zd x %zd is out of range (each side 0..%ld, at most %ld pixels)",
                 x, y, Raster::maxSide, Raster::maxPixels);
    return false;
}

PyObject* imageNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("x_size"), cname("y_size"), nullptr};
    Py_ssize_t x = 0, y = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O&O&:PNMImage", keywords, indexArg, &x, indexArg, &y))
        return nullptr;
    if (!checkSize(x, y)) return nullptr;
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    new (&raster(self.get())) Raster();
    try {
        raster(self.get()).resize(static_cast<int>(x), static_cast<int>(y));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return self.release();
}

void imageDealloc(PyObject* o) {
    raster(o).~Raster();
    Py_TYPE(o)->tp_free(o);
}

/// Checks that (x, y) names a pixel of the image; IndexError otherwise.
bool checkPixel(Borrowed o, Py_ssize_t x, Py_ssize_t y) {
    const Raster& r = raster(o);
    if (r.contains(x, y)) return true;
    PyErr_Format(PyExc_IndexError, "pixel (%zd, %zd) is outside the %d x %d image", x, y, r.xsize(), r.ysize());
    return false;
}

PyObject* getXSize(PyObject* o, PyObject*) { return intFromLong(raster(o).xsize()); }
PyObject* getYSize(PyObject* o, PyObject*) { return intFromLong(raster(o).ysize()); }

PyObject* getXel(PyObject* o, PyObject* args) {
    Py_ssize_t x, y;
    if (!PyArg_ParseTuple(args, "O&O&:getXel", indexArg, &x, indexArg, &y) || !checkPixel(o, x, y)) return nullptr;
    Colour c = raster(o).get(static_cast<int>(x), static_cast<int>(y));
    return Py_BuildValue("(ddd)", double(c[0]), double(c[1]), double(c[2]));
}

PyObject* setXel(PyObject* o, PyObject* args) {
    Py_ssize_t x, y;
    double r, g, b;
    if (!PyArg_ParseTuple(args, "O&O&ddd:setXel", indexArg, &x, indexArg, &y, &r, &g, &b) || !checkPixel(o, x, y))
        return nullptr;
    raster(o).set(static_cast<int>(x), static_cast<int>(y), {unit(r), unit(g), unit(b)});
    return modkit::immortal(Py_None).release();
}

// fill() is black, fill(grey) grey, fill(r, g, b) a colour.
PyObject* fill(PyObject* o, PyObject* args) {
    double r = 0, g = 0, b = 0;
    if (!PyArg_ParseTuple(args, "|ddd:fill", &r, &g, &b)) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 2) {
        PyErr_SetString(PyExc_TypeError, "fill() takes no arguments, a grey level or (r, g, b)");
        return nullptr;
    }
    if (n == 1) g = b = r;
    raster(o).fill({unit(r), unit(g), unit(b)});
    return modkit::immortal(Py_None).release();
}

PyObject* pngResult(const std::string& error, const char* verb, const char* path) {
    if (error.empty()) return boolRef(true).release();
    PyErr_Format(PyExc_IOError, "cannot %s PNG file '%s': %s", verb, path, error.c_str());
    return nullptr;
}

PyObject* write(PyObject* o, PyObject* args) {
    const char* path;
    if (!PyArg_ParseTuple(args, "s:write", &path)) return nullptr;
    return pngResult(writePng(raster(o), path), "write", path);
}

PyObject* read(PyObject* o, PyObject* args) {
    const char* path;
    if (!PyArg_ParseTuple(args, "s:read", &path)) return nullptr;
    return pngResult(readPng(raster(o), path), "read", path);
}

PyObject* countPainted(PyObject* o, PyObject*) { return intFromSize(raster(o).countPainted()); }

PyMethodDef methods[] = {
    {"getXSize", getXSize, METH_NOARGS, "Width in pixels."},
    {"getYSize", getYSize, METH_NOARGS, "Height in pixels."},
    {"getReadXSize", getXSize, METH_NOARGS, "Width in pixels (images are read at full size)."},
    {"getReadYSize", getYSize, METH_NOARGS, "Height in pixels (images are read at full size)."},
    {"getXel", getXel, METH_VARARGS, "getXel(x, y) -> (r, g, b), channels in 0..1."},
    {"setXel", setXel, METH_VARARGS, "setXel(x, y, r, g, b); channels are clamped to 0..1."},
    {"fill", fill, METH_VARARGS, "fill(), fill(grey) or fill(r, g, b): sets every pixel."},
    {"write", write, METH_VARARGS, "write(path): saves an 8-bit RGB PNG; IOError on failure."},
    {"read", read, METH_VARARGS, "read(path): loads a PNG, taking its size; IOError on failure."},
    {"countPainted", countPainted, METH_NOARGS, "Number of pixels that are not black."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

Raster* rasterOf(Borrowed o) noexcept {
    return PyObject_TypeCheck(o, &imageType) ? &raster(o) : nullptr;
}

bool addImageType(Borrowed module) {
    initType(imageType, "panda3d.core.PNMImage", sizeof(ImageObject), Py_TPFLAGS_DEFAULT,
             "PNMImage(x_size=0, y_size=0): an RGB image, initially black.");
    imageType.tp_new = imageNew;
    imageType.tp_dealloc = imageDealloc;
    imageType.tp_methods = methods;
    return addType(module, imageType, "PNMImage");
}

}  // namespace host::panda
