// PNMImage: construction as the engine's overloads take it, pixel access, fill, and files.
#include "host/panda3d/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/common/pytype.h"
#include "host/panda3d/filename.h"
#include "host/panda3d/float32.h"
#include "host/panda3d/paint.h"
#include "host/panda3d/png_io.h"
#include "host/panda3d/vec.h"

namespace host::panda {
namespace {

// Wraps a Raster of 8-bit samples as a Python image, with the calls that build, query, paint, load
// and save it. imageNew sets up the raster and lets construct choose between an empty image, a
// copy, a file and a blank of a given size. The channel count is held beside the raster, so
// whatever changes the raster's layout has to update both, as reset, makeEmpty and alphaFill do.
// Files come in through readInto and adopt, which scales them to the read size, and go out through
// pixelsOf as a copy. The pixel methods check their coordinates before they touch the raster.
struct ImageObject {
    PyObject_HEAD
    // Constructed in imageNew, destroyed in imageDealloc.
    Raster raster;  // every channel of every pixel
    int channels;   // the raster's channel count, or 0 for an empty, invalid image
    // Kept and reported, but no pixel call here scales by it: stored values run 0..255 whatever it
    // holds. A successful file read sets it back to 255.
    int maxval;
    int readX, readY;  // the size files are read at, when hasReadSize
    bool hasReadSize;
};

PyTypeObject imageType{};

// An unchecked cast: the caller must already know that o is a PNMImage, as a method does of its
// self, or test it first as construct and rasterOf do.
ImageObject& image(Borrowed o) noexcept { return *reinterpret_cast<ImageObject*>(o); }
Raster& raster(Borrowed o) noexcept { return image(o).raster; }
bool hasAlpha(const ImageObject& im) noexcept { return im.channels == 2 || im.channels == 4; }

/// The engine's failed assertion, raised as it raises it.
std::nullptr_t assertion(const char* condition, int line, const char* file) {
    // The null result lets a method raise and leave in one return statement.
    PyErr_Format(PyExc_AssertionError, "%s at line %d of %s", condition, line, file);
    return nullptr;
}
// Only the text of the error; the test itself is Raster::contains in pixelAt.
constexpr const char* inside = "x >= 0 && x < _x_size && y >= 0 && y < _y_size";

/// The stored value of colour channel k (0..2) of a pixel; grey images have one for all three.
std::uint8_t colourVal(Borrowed o, int x, int y, int k) noexcept {
    const Raster& r = raster(o);
    return r.byte(x, y, r.isGrey() ? 0 : k);
}

/// Makes the image x by y with `channels`, all zeros; false with an error set.
bool reset(Borrowed o, int x, int y, int channels) {
    // resize may throw, and a C++ exception must not travel up into the interpreter's C code, so
    // it becomes a MemoryError here.
    try {
        raster(o).resize(x, y, channels);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    // Set only after resize has succeeded, so a failed reset does not leave a new count beside the
    // old pixels.
    image(o).channels = channels;
    return true;
}

// The raster is told 3 channels at size 0 by 0, while the count of 0 beside it is what marks the
// image as empty for isValid, getNumChannels, write and alphaFill. The read size is left alone, so
// a later read is still scaled to it.
void makeEmpty(Borrowed o) noexcept {
    raster(o).assign(0, 0, 3, {});
    image(o).channels = 0;
}

// ---- files

Pixels pixelsOf(Borrowed o) {
    const ImageObject& im = image(o);
    Pixels p{im.raster.xsize(), im.raster.ysize(), im.channels, {}};
    const std::uint8_t* bytes = im.raster.data();
    // The cast comes first so that the whole product is worked out in size_t: 4 by 2 pixels with 3
    // channels copy 24 bytes. The copy may throw bad_alloc, which write catches.
    p.data.assign(bytes, bytes + std::size_t(p.xsize) * p.ysize * p.channels);
    return p;
}

/// Takes over the file's pixels, resampled to the read size when one is set.
bool adopt(Borrowed o, const Pixels& p) {
    ImageObject& im = image(o);
    int x = im.hasReadSize ? im.readX : p.xsize, y = im.hasReadSize ? im.readY : p.ysize;
    // setReadSize checks no range, so a read size beyond the raster's limits is caught here and
    // makes the read fail. No error is set in that case, whereas a failed reset leaves a
    // MemoryError.
    if (!Raster::validSize(x, y) || !reset(o, x, y, p.channels)) return false;
    im.maxval = 255;
    const int n = p.channels;
    std::vector<std::uint8_t> bytes(std::size_t(x) * y * n);
    for (int row = 0; row < y; ++row)
        for (int col = 0; col < x; ++col) {
            // Nearest-pixel sampling, rounding down, counted in pixels and not bytes. For a 4 by 4
            // file read at 2 by 2, row 1 and col 1 give 1*4/2 = 2 rows of 4 plus 1*4/2 = 2, so
            // pixel 10 goes to pixel 1*2+1 = 3. The division by y must come before the
            // multiplication by the file's width, to land on a whole row. At equal sizes from and
            // to are the same.
            std::size_t from = (std::size_t(row) * p.ysize / y * p.xsize + std::size_t(col) * p.xsize / x),
                        to = std::size_t(row) * x + col;
            std::memcpy(&bytes[to * n], &p.data[from * n], n);
        }
    im.raster.assign(x, y, n, std::move(bytes));
    return true;
}

/// Reads the file into the image; an unreadable one leaves it empty. False on failure, an
/// error set only when memory ran out.
bool readInto(Borrowed o, const std::string& path) {
    Pixels p;
    bool read = false;
    try {
        // adopt runs inside the try as well, since its own buffer can throw.
        read = readImageFile(path.c_str(), p) && adopt(o, p);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    if (read) return true;
    // Other errors are dropped because a bad file is reported by the False result alone; the
    // callers take an error still set after this to mean the call must raise.
    if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_MemoryError)) PyErr_Clear();
    makeEmpty(o);
    return false;
}

// ---- construction

PyObject* overloadError() {
    // Null converts to false in sizeArguments, which returns this call's result as its own.
    PyErr_SetString(PyExc_TypeError,
                    "Arguments must match:\nPNMImage()\nPNMImage(const Filename filename)\n"
                    "PNMImage(const PNMImage copy)\nPNMImage(int x_size, int y_size, int num_channels, int maxval, "
                    "PNMFileType type, int color_space)\n");
    return nullptr;
}

/// An int argument that fits a C int (bool included, floats and text not); false, with no error
/// set, for anything else. Stricter than the painter's origins (any index, as a long): the engine's
/// sizes refuse 4.0 and 2**31 alike.
bool exactInt(Borrowed v, int& out) {
    if (!isInteger(v)) return false;
    int overflow = 0;
    long n = PyLong_AsLongAndOverflow(v, &overflow);
    // Both tests are needed: where long has 32 bits, 2**31 raises the overflow flag, and where it
    // has 64 bits the value fits the long and only the comparison with INT_MAX stops it.
    if (overflow || n < INT_MIN || n > INT_MAX) return false;
    out = static_cast<int>(n);
    return true;
}

// v arrives holding the defaults, and only the arguments that were given overwrite them.
bool sizeArguments(PyObject* args, PyObject* kwds, int (&v)[4]) {
    static char* keywords[] = {cname("x_size"), cname("y_size"), cname("num_channels"), cname("maxval"),
                               cname("type"), cname("color_space"), nullptr};
    PyObject* given[6] = {};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OOOO:PNMImage", keywords, &given[0], &given[1], &given[2],
                                     &given[3], &given[4], &given[5])) {
        // The parser's own message gives way to the list of overloads, so a wrong count, an
        // unknown keyword and a wrong type all read alike.
        PyErr_Clear();
        return overloadError();
    }
    // Stops at four: type and color_space are accepted in the call but their values are not looked
    // at.
    for (int i = 0; i < 4; ++i)
        if (given[i] && !exactInt(given[i], v[i])) return overloadError();
    return true;
}

bool checkSize(int x, int y) {
    // Negative sizes are split off only to get a message of their own; both refusals are a
    // ValueError, while a size of the wrong type has already become a TypeError.
    if (x < 0 || y < 0) {
        PyErr_Format(PyExc_ValueError, "PNMImage size %d x %d is negative", x, y);
        return false;
    }
    if (Raster::validSize(x, y)) return true;
    PyErr_Format(PyExc_ValueError, "PNMImage size %d x %d is too large (each side at most %ld, at most %ld pixels)",
                 x, y, Raster::maxSide, Raster::maxPixels);
    return false;
}

/// PNMImage(), PNMImage(filename), PNMImage(copy), PNMImage(x_size, y_size, num_channels=3, maxval=255).
bool construct(Borrowed self, PyObject* args, PyObject* kwds) {
    Py_ssize_t n = PyTuple_GET_SIZE(args) + (kwds ? PyDict_Size(kwds) : 0);
    // Nothing to do: channels is still the 0 of the zeroed memory from tp_alloc, which makes this
    // an empty image.
    if (n == 0) return true;
    // Only a positional argument can be a file name or an image. A single keyword goes on to
    // sizeArguments, which needs both sizes and refuses it.
    if (n == 1 && PyTuple_GET_SIZE(args) == 1) {
        Borrowed arg = PyTuple_GET_ITEM(args, 0);
        if (PyObject_TypeCheck(arg, &imageType)) {
            const ImageObject& from = image(arg);
            ImageObject& to = image(self);
            // Takes the count from the image and not from its raster, so a copy of an empty image
            // is marked 0 and is empty too. The assign below then gives the raster its own channel
            // count.
            if (!reset(self, from.raster.xsize(), from.raster.ysize(), from.channels)) return false;
            const std::uint8_t* bytes = from.raster.data();
            to.raster.assign(from.raster.xsize(), from.raster.ysize(), from.raster.channels(),
                             std::vector<std::uint8_t>(bytes, bytes + std::size_t(from.raster.xsize()) *
                                                                          from.raster.ysize() * from.raster.channels()));
            // A read size set on the source is not carried over.
            to.maxval = from.maxval;
            return true;
        }
        std::string path;
        if (!pathOf(arg, path)) {
            // pathOf fails without setting an error, so the conversion is run for the error it
            // raises and its result is dropped. The next line covers a conversion that raises
            // none.
            Ref converted = Ref::steal(fsPath(arg));  // for the interpreter's TypeError
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "PNMImage() takes a file name");
            return false;
        }
        // An unreadable file still constructs an object, an empty one whose isValid() is False.
        // Only an error left set, which means memory ran out, makes the constructor raise.
        return readInto(self, path) || !PyErr_Occurred();
    }
    int v[4] = {0, 0, 3, 255};
    // Types are judged first, then the size, then the channel count: PNMImage(-1, 2, 9) complains
    // of the size and never reaches the channel assertion.
    if (!sizeArguments(args, kwds, v) || !checkSize(v[0], v[1])) return false;
    if (v[2] < 1 || v[2] > 4) {
        assertion("num_channels >= 1 && num_channels <= 4", engine::channelAssertLine, "pnmImage.cxx");
        return false;
    }
    image(self).maxval = v[3];
    return reset(self, v[0], v[1], v[2]);
}

PyObject* imageNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    ImageObject& im = image(self.get());
    // tp_alloc gives zeroed bytes, not a constructed Raster. This must come before anything that
    // can fail, because dropping self runs imageDealloc, which destroys the raster.
    new (&im.raster) Raster();
    im.maxval = 255;
    if (!construct(self.get(), args, kwds)) return nullptr;
    return self.release();
}

void imageDealloc(PyObject* o) {
    // tp_free releases only the object's memory, so the raster's destructor has to be called by
    // hand before it.
    raster(o).~Raster();
    Py_TYPE(o)->tp_free(o);
}

// ---- header

PyObject* getXSize(PyObject* o, PyObject*) { return intFromLong(raster(o).xsize()); }
PyObject* getYSize(PyObject* o, PyObject*) { return intFromLong(raster(o).ysize()); }
PyObject* getNumChannels(PyObject* o, PyObject*) {
    // The count of an empty image is an assertion error in Python and not 0; isValid is the way to
    // ask without raising.
    if (image(o).channels == 0)
        return assertion("_num_channels >= 1 && _num_channels <= 4", 77, "pnmImageHeader.I");
    return intFromLong(image(o).channels);
}
PyObject* getColorType(PyObject* o, PyObject* a) { return getNumChannels(o, a); }
PyObject* getMaxval(PyObject* o, PyObject*) { return intFromLong(image(o).maxval); }
PyObject* isValid(PyObject* o, PyObject*) { return boolRef(image(o).channels != 0).release(); }
PyObject* hasAlphaMethod(PyObject* o, PyObject*) { return boolRef(hasAlpha(image(o))).release(); }

PyObject* getReadXSize(PyObject* o, PyObject*) {
    // Until setReadSize is called this is the image's own width.
    return intFromLong(image(o).hasReadSize ? image(o).readX : raster(o).xsize());
}
PyObject* getReadYSize(PyObject* o, PyObject*) {
    return intFromLong(image(o).hasReadSize ? image(o).readY : raster(o).ysize());
}
PyObject* hasReadSize(PyObject* o, PyObject*) { return boolRef(image(o).hasReadSize).release(); }
PyObject* setReadSize(PyObject* o, PyObject* args) {
    int x, y;
    if (!PyArg_ParseTuple(args, "ii:setReadSize", &x, &y)) return nullptr;
    // Affects later reads only; the present pixels stay as they are. No method here clears the
    // flag again.
    image(o).readX = x;
    image(o).readY = y;
    image(o).hasReadSize = true;
    return modkit::immortal(Py_None).release();
}

// ---- pixels

/// The pixel coordinates of (x, y, ...) when they name a pixel; the engine's assertion otherwise.
bool pixelAt(Borrowed o, PyObject* args, int line, int& x, int& y) {
    // Looks at the first two arguments and lets more through, as the setters pass their whole
    // tuple. An error already set by the conversion is kept, and the general TypeError fills in
    // when there is none.
    if (PyTuple_GET_SIZE(args) < 2 || !intArg(PyTuple_GET_ITEM(args, 0), x) || !intArg(PyTuple_GET_ITEM(args, 1), y))
        return PyErr_Occurred() ? false : (PyErr_SetString(PyExc_TypeError, "x and y must be integers"), false);
    if (raster(o).contains(x, y)) return true;
    assertion(inside, line, "pnmImage.I");
    return false;
}

PyObject* getXel(PyObject* o, PyObject* args) {
    int x, y;
    if (!pixelAt(o, args, 570, x, y)) return nullptr;
    const Colour c = raster(o).get(x, y);
    return makeVecBase3(c[0], c[1], c[2]).release();
}

float alphaAt(Borrowed o, int x, int y) noexcept {
    // The last argument is the value for an image without alpha. getXelA passes that 0 on, but
    // getAlpha asserts before it gets here.
    return raster(o).alpha(x, y, 0.0f);
}

PyObject* getXelA(PyObject* o, PyObject* args) {
    int x, y;
    if (!pixelAt(o, args, 570, x, y)) return nullptr;
    const Colour c = raster(o).get(x, y);
    return makeVecBase4(c[0], c[1], c[2], alphaAt(o, x, y)).release();
}

PyObject* getAlpha(PyObject* o, PyObject* args) {
    int x = -1, y = -1;
    bool ok = PyArg_ParseTuple(args, "ii:getAlpha", &x, &y);
    if (!ok) return nullptr;
    // A missing channel and a pixel outside the image raise the same assertion, since its
    // condition names both.
    if (!hasAlpha(image(o)) || !raster(o).contains(x, y))
        return assertion("_alpha != nullptr && x >= 0 && x < _x_size && y >= 0 && y < _y_size", 495, "pnmImage.I");
    return PyFloat_FromDouble(alphaAt(o, x, y));
}

// K is the colour channel, 0 to 2, and 3 asks for alpha. Being a template argument, it gives each
// table entry a plain function of the signature Python calls.
template <int K>
PyObject* getVal(PyObject* o, PyObject* args) {
    int x, y;
    if (!pixelAt(o, args, 570, x, y)) return nullptr;
    const Raster& r = raster(o);
    // Alpha is the last channel: index 1 of a grey image with 2 channels, index 3 of one with 4.
    // Without alpha the answer is 0, with no assertion.
    if (K == 3) return intFromLong(r.hasAlpha() ? r.byte(x, y, r.channels() - 1) : 0);
    return intFromLong(colourVal(o, x, y, K));
}

// Declared ahead because the method table names it, while its body needs PixelObject, which is
// defined after the table.
PyObject* getXelVal(PyObject* o, PyObject* args);

/// setXel(x, y, grey), setXel(x, y, r, g, b) or setXel(x, y, colour) with a 3-component colour.
PyObject* setXel(PyObject* o, PyObject* args) {
    int x, y;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    float c[3];
    bool ok = n == 3 || n == 5;
    if (n == 5) {
        for (int k = 0; ok && k < 3; ++k) {
            double d = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 2 + k));
            // -1.0 is both a valid number and the failure mark, so only an error set beside it
            // counts as failure.
            ok = !(d == -1.0 && PyErr_Occurred());
            c[k] = toFloat32(d);
        }
    } else if (n == 3) {
        Borrowed v = PyTuple_GET_ITEM(args, 2);
        // A colour is tried before a grey value. Anything that is not a sequence of exactly three
        // items falls through to the number conversion below, whose error is the one reported.
        Ref seq = Ref::steal(PySequence_Check(v) ? PySequence_Tuple(v) : nullptr);
        if (seq && PyTuple_GET_SIZE(seq.get()) == 3) {
            for (int k = 0; ok && k < 3; ++k) {
                double d = PyFloat_AsDouble(PyTuple_GET_ITEM(seq.get(), k));
                ok = !(d == -1.0 && PyErr_Occurred());
                c[k] = toFloat32(d);
            }
        } else {
            PyErr_Clear();
            double d = PyFloat_AsDouble(v);
            ok = !(d == -1.0 && PyErr_Occurred());
            c[0] = c[1] = c[2] = toFloat32(d);
        }
    }
    if (!ok) {
        // No error set at this point means that the argument count was neither 3 nor 5.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "setXel() takes (x, y, grey), (x, y, r, g, b) or (x, y, colour)");
        return nullptr;
    }
    // The coordinates are checked after the colour, so when both are bad the colour's error is
    // raised. Nothing is written until both have passed.
    if (!pixelAt(o, args, 443, x, y)) return nullptr;
    raster(o).set(x, y, {c[0], c[1], c[2]});  // clamped and stored as 8 bits
    return modkit::immortal(Py_None).release();
}

/// An 8-bit value argument, 0..255.
bool byteArg(long v, std::uint8_t& out) {
    // Tested while still a long, since narrowing first would turn 256 into 0.
    if (v < 0 || v > 255) {
        PyErr_Format(PyExc_ValueError, "pixel values are 0..255, not %ld", v);
        return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

/// setXelVal(x, y, grey) or setXelVal(x, y, r, g, b): stored values; a grey image keeps b.
PyObject* setXelVal(PyObject* o, PyObject* args) {
    int x, y;
    // The -1 marks values not given. setXelVal(x, y, r, g) leaves b at -1, which byteArg then
    // refuses with a ValueError.
    long r, g = -1, b = -1;
    std::uint8_t v[3];
    if (!PyArg_ParseTuple(args, "iil|ll:setXelVal", &x, &y, &r, &g, &b) || !pixelAt(o, args, 443, x, y))
        return nullptr;
    if (PyTuple_GET_SIZE(args) == 3) g = b = r;
    // All three are checked before any is stored, even for a grey image, which keeps just one:
    // (10, 20, 30) stores 30 there, but a red of 300 is still refused.
    if (!byteArg(r, v[0]) || !byteArg(g, v[1]) || !byteArg(b, v[2])) return nullptr;
    Raster& im = raster(o);
    if (im.isGrey()) {
        im.setByte(x, y, 0, v[2]);
    } else {
        for (int k = 0; k < 3; ++k) im.setByte(x, y, k, v[k]);
    }
    return modkit::immortal(Py_None).release();
}

/// setAlphaVal(x, y, alpha): a stored value.
PyObject* setAlphaVal(PyObject* o, PyObject* args) {
    int x, y;
    long a;
    std::uint8_t v;
    if (!PyArg_ParseTuple(args, "iil:setAlphaVal", &x, &y, &a)) return nullptr;
    Raster& im = raster(o);
    // Comes before the value check, so an image without alpha raises the assertion whatever the
    // value is.
    if (!im.hasAlpha() || !im.contains(x, y))
        return assertion("_alpha != nullptr && x >= 0 && x < _x_size && y >= 0 && y < _y_size", 495, "pnmImage.I");
    if (!byteArg(a, v)) return nullptr;
    im.setByte(x, y, im.channels() - 1, v);
    return modkit::immortal(Py_None).release();
}

/// fill(), fill(grey) or fill(red, green, blue), each value clamped to 0..1 first.
PyObject* fill(PyObject* o, PyObject* args) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 0 && n != 1 && n != 3) {
        // The counts in the message include self, hence n + 1 and the odd-looking 1, 2 or 4.
        PyErr_Format(PyExc_TypeError, "fill() takes 1, 2 or 4 arguments (%d given)", int(n + 1));
        return nullptr;
    }
    float c[3] = {0, 0, 0};
    for (Py_ssize_t k = 0; k < n; ++k) {
        Borrowed v = PyTuple_GET_ITEM(args, k);
        // The sequence test refuses an object that also converts to a number. Unlike setXel, fill
        // takes no colour object.
        if (!floatConvertible(v) || PySequence_Check(v)) {
            PyErr_SetString(PyExc_TypeError,
                            "Arguments must match:\nfill(const PNMImage self)\nfill(const PNMImage self, float gray)\n"
                            "fill(const PNMImage self, float red, float green, float blue)\n");
            return nullptr;
        }
        double d = PyFloat_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred()) return nullptr;
        // Values are gathered here first, so a bad third argument leaves the image unpainted.
        c[k] = unit(d);
    }
    if (n == 1) c[1] = c[2] = c[0];
    raster(o).fill({c[0], c[1], c[2]});
    return modkit::immortal(Py_None).release();
}

/// alphaFill(alpha=0): every pixel's alpha; an image without alpha gains it.
PyObject* alphaFill(PyObject* o, PyObject* args) {
    double a = 0.0;
    if (!PyArg_ParseTuple(args, "|d:alphaFill", &a)) return nullptr;
    ImageObject& im = image(o);
    // An empty image stays empty: adding a channel would give it a count above 0 and make it look
    // valid.
    if (im.channels == 0) return modkit::immortal(Py_None).release();
    try {
        im.raster.addAlpha();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    // The raster may have gone from 1 to 2 channels or from 3 to 4. The count has to follow, or
    // hasAlpha would stay false and pixelsOf would copy too few bytes.
    im.channels = im.raster.channels();
    im.raster.fillAlpha(toFloat32(a));  // stored by the alpha rule, which clamps
    return modkit::immortal(Py_None).release();
}

// ---- files

/// The file name argument of write/read; the engine's TypeError for anything else.
bool fileArgument(PyObject* args, const char* method, const char* overload, std::string& path) {
    if (PyTuple_GET_SIZE(args) == 1 && pathOf(PyTuple_GET_ITEM(args, 0), path)) return true;
    // The flag picks only the wording; the exception is a TypeError either way.
    if (!engine::namedArgumentErrors)
        PyErr_Format(PyExc_TypeError, "Arguments must match:\n%s\n", overload);
    else if (PyTuple_GET_SIZE(args) == 0)
        PyErr_Format(PyExc_TypeError, "%s() missing required argument 'filename' (pos 1)", method);
    else
        PyErr_Format(PyExc_TypeError, "PNMImage.%s() argument 1 must be Filename, not %.200s", method,
                     Py_TYPE(PyTuple_GET_ITEM(args, 0))->tp_name);
    return false;
}

PyObject* write(PyObject* o, PyObject* args) {
    std::string path;
    if (!fileArgument(args, "write", "write(PNMImage self, ostream data, str filename, PNMFileType type)", path))
        return nullptr;
    // An empty image (and one without pixels, which no format holds) is refused before a file is made.
    if (image(o).channels == 0 || raster(o).xsize() == 0 || raster(o).ysize() == 0) return boolRef(false).release();
    Pixels p;
    try {
        p = pixelsOf(o);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    try {
        return boolRef(writeImageFile(p, path.c_str())).release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* read(PyObject* o, PyObject* args) {
    std::string path;
    if (!fileArgument(args, "read",
                      "read(const PNMImage self, istream data, str filename, PNMFileType type, bool "
                      "report_unknown_type)",
                      path))
        return nullptr;
    bool ok = readInto(o, path);
    // readInto returns false both for a bad file and for lack of memory, and the error state tells
    // them apart. In either case the former pixels are gone.
    if (PyErr_Occurred()) return nullptr;
    return boolRef(ok).release();
}

// getGrayVal shares getVal<2> with getBlueVal. On a grey image that is the single stored value,
// which is also where setXelVal puts its b; on a colour image holding (10, 20, 30) it gives 30.
PyMethodDef methods[] = {
    {"getXSize", getXSize, METH_NOARGS, "Width in pixels."},
    {"getYSize", getYSize, METH_NOARGS, "Height in pixels."},
    {"getNumChannels", getNumChannels, METH_NOARGS, "1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)."},
    {"getColorType", getColorType, METH_NOARGS, "The colour type; its number is the channel count."},
    {"getMaxval", getMaxval, METH_NOARGS, "The largest channel value."},
    {"isValid", isValid, METH_NOARGS, "False for an empty image (made without a size, or a failed read)."},
    {"hasAlpha", hasAlphaMethod, METH_NOARGS, "Whether the image has an alpha channel."},
    {"getReadXSize", getReadXSize, METH_NOARGS, "The width files are read at."},
    {"getReadYSize", getReadYSize, METH_NOARGS, "The height files are read at."},
    {"hasReadSize", hasReadSize, METH_NOARGS, "Whether setReadSize was called."},
    {"setReadSize", setReadSize, METH_VARARGS, "setReadSize(x, y): files are read scaled to this size."},
    {"getXel", getXel, METH_VARARGS, "getXel(x, y) -> LVecBase3f, channels in 0..1."},
    {"getXelA", getXelA, METH_VARARGS, "getXelA(x, y) -> LVecBase4f, alpha 0 without an alpha channel."},
    {"getAlpha", getAlpha, METH_VARARGS, "getAlpha(x, y): the alpha in 0..1."},
    {"getXelVal", getXelVal, METH_VARARGS, "getXelVal(x, y) -> pixel(r, g, b), stored values."},
    {"getRedVal", getVal<0>, METH_VARARGS, "getRedVal(x, y): the stored red value."},
    {"getGreenVal", getVal<1>, METH_VARARGS, "getGreenVal(x, y): the stored green value."},
    {"getBlueVal", getVal<2>, METH_VARARGS, "getBlueVal(x, y): the stored blue value."},
    {"getAlphaVal", getVal<3>, METH_VARARGS, "getAlphaVal(x, y): the stored alpha value."},
    {"getGrayVal", getVal<2>, METH_VARARGS, "getGrayVal(x, y): the stored grey value."},
    {"setXelVal", setXelVal, METH_VARARGS, "setXelVal(x, y, grey) or setXelVal(x, y, r, g, b): stored values."},
    {"setAlphaVal", setAlphaVal, METH_VARARGS, "setAlphaVal(x, y, alpha): a stored value."},
    {"setXel", setXel, METH_VARARGS, "setXel(x, y, r, g, b), (x, y, grey) or (x, y, colour); clamped to 0..1."},
    {"fill", fill, METH_VARARGS, "fill(), fill(grey) or fill(r, g, b): sets every pixel."},
    {"alphaFill", alphaFill, METH_VARARGS, "alphaFill(alpha=0): sets every alpha, adding the channel."},
    {"write", write, METH_VARARGS, "write(filename) -> bool; the format is the extension's."},
    {"read", read, METH_VARARGS, "read(filename) -> bool; False empties the image."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- pixel: the stored values of one pixel

struct PixelObject {
    // A snapshot filled by getXelVal: the ints are copied out, so later changes to the image do
    // not show in it.
    PyObject_HEAD
    int r, g, b;
};

PyTypeObject pixelType{};

PyObject* pixelRepr(PyObject* o) {
    const PixelObject* p = reinterpret_cast<PixelObject*>(o);
    return strFromFormat("pixel(r=%d, g=%d, b=%d)", p->r, p->g, p->b);
}

PyObject* getXelVal(PyObject* o, PyObject* args) {
    int x, y;
    if (!pixelAt(o, args, 570, x, y)) return nullptr;
    // Allocated straight from the type, so pixelType must have been readied by addImageType before
    // the first call.
    Ref p = Ref::steal(pixelType.tp_alloc(&pixelType, 0));
    if (!p) return nullptr;
    PixelObject* px = reinterpret_cast<PixelObject*>(p.get());
    // On a grey image colourVal gives the one stored value for all three.
    px->r = colourVal(o, x, y, 0), px->g = colourVal(o, x, y, 1), px->b = colourVal(o, x, y, 2);
    return p.release();
}

}  // namespace

Raster* rasterOf(Borrowed o) noexcept {
    // The pointer reaches into the object, so it is good only while o is alive, and drawing
    // through it changes the image itself. A caller must not change the channel count this way, as
    // the count kept beside the raster would not follow.
    return PyObject_TypeCheck(o, &imageType) ? &raster(o) : nullptr;
}

bool addImageType(Borrowed module) {
    initType(pixelType, "panda3d.core.pixel", sizeof(PixelObject), Py_TPFLAGS_DEFAULT, "A pixel's stored values.");
    pixelType.tp_repr = pixelRepr;
    // pixel is readied but not bound in the module, so scripts meet it only as a result of
    // getXelVal. Its repr has to be in place before this call.
    if (PyType_Ready(&pixelType) < 0) return false;
    initType(imageType, "panda3d.core.PNMImage", sizeof(ImageObject), Py_TPFLAGS_DEFAULT,
             "PNMImage(), PNMImage(filename), PNMImage(copy) or PNMImage(x_size, y_size, num_channels=3, "
             "maxval=255): an image, initially all zeros.");
    // These go in before addType, which readies the type and makes it visible in the module.
    imageType.tp_new = imageNew;
    imageType.tp_dealloc = imageDealloc;
    imageType.tp_methods = methods;
    return addType(module, imageType, "PNMImage");
}

}  // namespace host::panda
