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
    static char* keywords[] = {cname("x_size"), cname("y_size"), cname("num_channels"), nullptr};
    Py_ssize_t x = 0, y = 0, channels = 3;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O&O&O&:PNMImage", keywords, indexArg, &x, indexArg, &y, indexArg,
                                     &channels))
        return nullptr;
    if (!checkSize(x, y)) return nullptr;
    if (channels < 1 || channels > 4) {
        PyErr_Format(PyExc_ValueError, "PNMImage has 1 to 4 channels, not %zd", channels);
        return nullptr;
    }
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    new (&raster(self.get())) Raster();
    try {
        raster(self.get()).resize(static_cast<int>(x), static_cast<int>(y), static_cast<int>(channels));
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
    return modkit::none().release();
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
    return modkit::none().release();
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

PyObject* getNumChannels(PyObject* o, PyObject*) { return intFromLong(raster(o).channels()); }
PyObject* hasAlpha(PyObject* o, PyObject*) { return boolRef(raster(o).hasAlpha()).release(); }

PyObject* alphaFill(PyObject* o, PyObject* args) {
    double a = 0;
    if (!PyArg_ParseTuple(args, "|d:alphaFill", &a)) return nullptr;
    try {
        raster(o).addAlpha();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    raster(o).fillAlpha(unit(a));
    return modkit::none().release();
}

/// Checks that the image has an alpha channel; AssertionError otherwise, as the engine's own.
bool checkAlpha(Borrowed o) {
    if (raster(o).hasAlpha()) return true;
    PyErr_SetString(PyExc_AssertionError, "the image has no alpha channel");
    return false;
}

PyObject* getAlpha(PyObject* o, PyObject* args) {
    Py_ssize_t x, y;
    if (!PyArg_ParseTuple(args, "O&O&:getAlpha", indexArg, &x, indexArg, &y) || !checkPixel(o, x, y) ||
        !checkAlpha(o))
        return nullptr;
    return PyFloat_FromDouble(raster(o).alpha(static_cast<int>(x), static_cast<int>(y), 0.0f));
}

/// The stored 8-bit value of one channel: 0..2 colour (grey images: their one), 3 alpha.
PyObject* channelVal(PyObject* o, PyObject* args, int which, const char* format) {
    Py_ssize_t x, y;
    if (!PyArg_ParseTuple(args, format, indexArg, &x, indexArg, &y) || !checkPixel(o, x, y)) return nullptr;
    const Raster& r = raster(o);
    if (which == 3 && !checkAlpha(o)) return nullptr;
    const int k = which == 3 ? r.channels() - 1 : (r.isGrey() ? 0 : which);
    return intFromLong(r.byte(static_cast<int>(x), static_cast<int>(y), k));
}

PyObject* getRedVal(PyObject* o, PyObject* args) { return channelVal(o, args, 0, "O&O&:getRedVal"); }
PyObject* getGreenVal(PyObject* o, PyObject* args) { return channelVal(o, args, 1, "O&O&:getGreenVal"); }
PyObject* getBlueVal(PyObject* o, PyObject* args) { return channelVal(o, args, 2, "O&O&:getBlueVal"); }
PyObject* getGrayVal(PyObject* o, PyObject* args) { return channelVal(o, args, 2, "O&O&:getGrayVal"); }
PyObject* getAlphaVal(PyObject* o, PyObject* args) { return channelVal(o, args, 3, "O&O&:getAlphaVal"); }

/// An 8-bit value argument, 0..255.
bool byteArg(long v, std::uint8_t& out) {
    if (v < 0 || v > 255) {
        PyErr_Format(PyExc_ValueError, "pixel values are 0..255, not %ld", v);
        return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

// setXelVal(x, y, grey) or setXelVal(x, y, r, g, b); a grey image keeps b.
PyObject* setXelVal(PyObject* o, PyObject* args) {
    Py_ssize_t x, y;
    long r, g = -1, b = -1;
    std::uint8_t v[3];
    if (!PyArg_ParseTuple(args, "O&O&l|ll:setXelVal", indexArg, &x, indexArg, &y, &r, &g, &b) ||
        !checkPixel(o, x, y))
        return nullptr;
    if (PyTuple_GET_SIZE(args) == 3) g = b = r;
    if (!byteArg(r, v[0]) || !byteArg(g, v[1]) || !byteArg(b, v[2])) return nullptr;
    Raster& im = raster(o);
    if (im.isGrey()) {
        im.setByte(static_cast<int>(x), static_cast<int>(y), 0, v[2]);
    } else {
        for (int k = 0; k < 3; ++k) im.setByte(static_cast<int>(x), static_cast<int>(y), k, v[k]);
    }
    return modkit::none().release();
}

PyObject* setAlphaVal(PyObject* o, PyObject* args) {
    Py_ssize_t x, y;
    long a;
    std::uint8_t v;
    if (!PyArg_ParseTuple(args, "O&O&l:setAlphaVal", indexArg, &x, indexArg, &y, &a) || !checkPixel(o, x, y) ||
        !checkAlpha(o) || !byteArg(a, v))
        return nullptr;
    Raster& im = raster(o);
    im.setByte(static_cast<int>(x), static_cast<int>(y), im.channels() - 1, v);
    return modkit::none().release();
}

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
    {"getNumChannels", getNumChannels, METH_NOARGS, "1 grey, 2 grey and alpha, 3 RGB, 4 RGBA."},
    {"hasAlpha", hasAlpha, METH_NOARGS, "Whether the image has an alpha channel."},
    {"alphaFill", alphaFill, METH_VARARGS, "alphaFill(alpha=0): sets every alpha, adding the channel if missing."},
    {"getAlpha", getAlpha, METH_VARARGS, "getAlpha(x, y) -> alpha in 0..1."},
    {"getRedVal", getRedVal, METH_VARARGS, "getRedVal(x, y) -> the stored 0..255 value."},
    {"getGreenVal", getGreenVal, METH_VARARGS, "getGreenVal(x, y) -> the stored 0..255 value."},
    {"getBlueVal", getBlueVal, METH_VARARGS, "getBlueVal(x, y) -> the stored 0..255 value."},
    {"getGrayVal", getGrayVal, METH_VARARGS, "getGrayVal(x, y) -> the stored 0..255 value of a grey image."},
    {"getAlphaVal", getAlphaVal, METH_VARARGS, "getAlphaVal(x, y) -> the stored 0..255 alpha."},
    {"setXelVal", setXelVal, METH_VARARGS, "setXelVal(x, y, grey) or setXelVal(x, y, r, g, b): 0..255 values."},
    {"setAlphaVal", setAlphaVal, METH_VARARGS, "setAlphaVal(x, y, alpha): a 0..255 value."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

Raster* rasterOf(Borrowed o) noexcept {
    return PyObject_TypeCheck(o, &imageType) ? &raster(o) : nullptr;
}

bool addImageType(Borrowed module) {
    initType(imageType, "panda3d.core.PNMImage", sizeof(ImageObject), Py_TPFLAGS_DEFAULT,
             "PNMImage(x_size=0, y_size=0, num_channels=3): an 8-bit image, initially all zero.");
    imageType.tp_new = imageNew;
    imageType.tp_dealloc = imageDealloc;
    imageType.tp_methods = methods;
    return addType(module, imageType, "PNMImage");
}

}  // namespace host::panda
