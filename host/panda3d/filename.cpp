// Filename: a path the image and texture calls take in place of a str.
#include "host/panda3d/filename.h"

#include <new>

#include "host/common/pytype.h"

namespace host::panda {
namespace {

// Gives Python a small path object, and gives the image calls one way to read a path from an
// argument. filenameNew turns its argument into a str that the object owns until filenameDealloc,
// and str(), getFullpath and __fspath__ each hand out a reference to that same str. pathOf serves
// both sides: it reads the constructor's argument, and it unwraps a Filename passed to another
// call.
struct FilenameObject {
    PyObject_HEAD
    PyObject* text;  // the path as given, a str (owned)
};

PyTypeObject filenameType{};

FilenameObject* filename(Borrowed o) noexcept { return reinterpret_cast<FilenameObject*>(o); }

PyObject* filenameNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("filename"), nullptr};
    PyObject* given = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:Filename", keywords, &given)) return nullptr;
    std::string path;
    // With no argument path stays empty, so Filename() holds an empty str and not a null text,
    // which filenameStr and filenameRepr rely on.
    if (given && !pathOf(given, path)) {
        PyErr_Format(PyExc_TypeError, "Filename() argument 1 must be str, not %.200s", Py_TYPE(given)->tp_name);
        return nullptr;
    }
    Ref text = Ref::steal(strFromFormat("%s", path.c_str()));
    if (!text) return nullptr;
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    if (self) filename(self.get())->text = text.release();
    return self.release();
}

void filenameDealloc(PyObject* o) {
    Py_CLEAR(filename(o)->text);
    Py_TYPE(o)->tp_free(o);
}

PyObject* filenameStr(PyObject* o) { return Ref::borrow(filename(o)->text).release(); }
PyObject* filenameRepr(PyObject* o) {
    Ref r = Ref::steal(PyObject_Repr(filename(o)->text));
    // chars points into r, so r has to live until the formatting is done.
    const char* chars = r ? textOf(r.get()) : nullptr;
    return chars ? strFromFormat("Filename(%s)", chars) : nullptr;
}
PyObject* getFullpath(PyObject* o, PyObject*) { return filenameStr(o); }

PyMethodDef methods[] = {
    {"getFullpath", getFullpath, METH_NOARGS, "The path as text."},
    {"__fspath__", getFullpath, METH_NOARGS, "The path, for the file system calls."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool pathOf(Borrowed o, std::string& out) {
    // The wrapped str takes the same route as a bare one, so both give the same bytes.
    if (PyObject_TypeCheck(o, &filenameType)) o = filename(o)->text;
    if (PyBytes_Check(o) || PyUnicode_Check(o)) {
        Ref bytes = Ref::steal(fsPath(o));
        if (!bytes) {
            PyErr_Clear();  // not encodable: not a name the file system takes
            return false;
        }
        out.assign(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()));
        return true;
    }
    return false;
}

bool addFilenameType(Borrowed module) {
    initType(filenameType, "panda3d.core.Filename", sizeof(FilenameObject), Py_TPFLAGS_DEFAULT,
             "Filename(path): a file name.");
    // The slots have to be filled before addType readies the type.
    filenameType.tp_new = filenameNew;
    filenameType.tp_dealloc = filenameDealloc;
    filenameType.tp_str = filenameStr;
    filenameType.tp_repr = filenameRepr;
    filenameType.tp_methods = methods;
    return addType(module, filenameType, "Filename");
}

}  // namespace host::panda
