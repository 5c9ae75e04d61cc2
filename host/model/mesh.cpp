// api.model.model stand-in: MutableMesh with the instance record the native modules build against.
#include <cstddef>

#include "api/model/model.h"
#include "host/common/pytype.h"

using Mesh = model::MutableMeshObject;

/// The C-level methods native code reaches through __pyx_vtab or the type's __pyx_vtable__.
struct __pyx_vtabstruct_3api_5model_5model_MutableMesh {
    // Compiled callers reach these slots by offset, and vtable below fills them by position, so
    // neither their order nor their signatures can change alone.
    Py_ssize_t (*vertexCount)(Mesh* self);  // -1 with an error set
    void (*markDirty)(Mesh* self);
};

#if defined(__x86_64__)
// A 16-byte object header and three 8-byte pointers (__pyx_vtab, vertices, faces) put dirty at 16
// + 24 = 40; 8-byte alignment then rounds the record up to 48.
static_assert(sizeof(Mesh) == 48, "the MutableMesh record must keep the host's layout");
static_assert(offsetof(Mesh, dirty) == 40, "the MutableMesh record must keep the host's layout");
#endif

namespace host::mesh {
namespace {

// An unchecked cast: the caller must already know that the object is a MutableMesh or a subclass
// instance.
Mesh* mesh(Borrowed o) noexcept { return reinterpret_cast<Mesh*>(o); }

// PyList_GET_SIZE checks no type, so this relies on meshInit and setList storing nothing but
// lists. The null case is real: meshClear empties the field.
Py_ssize_t vertexCount(Mesh* self) {
    if (self->vertices) return PyList_GET_SIZE(self->vertices);
    PyErr_SetString(PyExc_AttributeError, "MutableMesh has no vertices");
    return -1;
}
void markDirty(Mesh* self) { self->dirty = 1; }

// Each instance and the type's capsule hold this address, so the table has to be static and
// outlive them all.
__pyx_vtabstruct_3api_5model_5model_MutableMesh vtable = {vertexCount, markDirty};

PyTypeObject meshType{};

/// Stores an owned reference in a field, dropping the old one only once the field is updated.
void replace(PyObject*& field, Ref value) noexcept {
    // Dropping the last reference to a list can run Python code that looks at this mesh again; by
    // then the field already holds its new value.
    Ref old = Ref::adopt(field);
    field = value.release();
}

// Ignores the arguments, which are meshInit's concern, and gives the object two empty lists, so
// that one made by __new__ alone is already usable. tp_alloc zeroes the record, so dirty starts at
// 0.
PyObject* meshNew(PyTypeObject* type, PyObject*, PyObject*) {
    Ref self = Ref::steal(type->tp_alloc(type, 0));
    Ref vertices = Ref::steal(PyList_New(0)), faces = Ref::steal(PyList_New(0));
    if (!self || !vertices || !faces) return nullptr;
    mesh(self.get())->__pyx_vtab = &vtable;
    replace(mesh(self.get())->vertices, std::move(vertices));
    replace(mesh(self.get())->faces, std::move(faces));
    return self.release();
}

// Stores the caller's own lists, not copies, so later changes to them show in the mesh. Without
// faces the current list stays: the empty one from meshNew, or the earlier one if __init__ is
// called again. Arguments that fail to parse change nothing.
int meshInit(PyObject* o, PyObject* args, PyObject* kwds) {
    static char* keywords[] = {cname("vertices"), cname("faces"), nullptr};
    Borrowed vertices, faces = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!|O!:MutableMesh", keywords, &PyList_Type, &vertices,
                                     &PyList_Type, &faces))
        return -1;
    replace(mesh(o)->vertices, Ref::borrow(vertices));
    if (faces) replace(mesh(o)->faces, Ref::borrow(faces));
    return 0;
}

// Reports both lists to the cycle collector, which could not otherwise free a mesh that is
// reachable from its own vertices or faces.
int meshTraverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(mesh(o)->vertices);
    Py_VISIT(mesh(o)->faces);
    return 0;
}

// Breaks cycles by leaving both fields null, which is why getList and vertexCount test for null.
// meshDealloc uses it too.
int meshClear(PyObject* o) {
    replace(mesh(o)->vertices, Ref());
    replace(mesh(o)->faces, Ref());
    return 0;
}

// Untracking comes first, so that a collection started while the lists are released does not
// traverse a half-destroyed object. Freeing goes through the object's actual type, which may be a
// subclass.
void meshDealloc(PyObject* o) {
    PyObject_GC_UnTrack(o);
    meshClear(o);
    Py_TYPE(o)->tp_free(o);
}

// Looks at the first letter alone: 'v' picks vertices and anything else faces, so another list
// attribute would need its own test. Returning the field by reference lets setList replace it.
PyObject*& listField(Borrowed o, const char* name) noexcept {
    return name[0] == 'v' ? mesh(o)->vertices : mesh(o)->faces;
}

// closure: the attribute's name, "vertices" or "faces".
PyObject* getList(PyObject* o, void* closure) {
    PyObject* value = listField(o, static_cast<const char*>(closure));
    if (!value) PyErr_Format(PyExc_AttributeError, "MutableMesh has no %s", static_cast<const char*>(closure));
    return Ref::borrow(value).release();
}

int setList(PyObject* o, PyObject* value, void* closure) {
    // A null value means the attribute is being deleted, which gets the same TypeError as a
    // non-list. This keeps the field fit for PyList_GET_SIZE.
    if (!value || !PyList_Check(value)) {
        PyErr_Format(PyExc_TypeError, "MutableMesh.%s must be a list", static_cast<const char*>(closure));
        return -1;
    }
    replace(listField(o, static_cast<const char*>(closure)), Ref::borrow(value));
    return 0;
}

PyObject* getDirty(PyObject* o, void*) { return boolRef(mesh(o)->dirty != 0).release(); }

int setDirty(PyObject* o, PyObject* value, void*) {
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "MutableMesh.dirty cannot be deleted");
        return -1;
    }
    // Any object with a truth value is accepted. If working it out raises, the result is -1 and
    // the flag keeps its old value.
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    mesh(o)->dirty = truth;
    return 0;
}

// Shares the C function behind the vtable slot and turns its -1 into the null that tells Python an
// error is set.
PyObject* vertexCountMethod(PyObject* o, PyObject*) {
    Py_ssize_t n = vertexCount(mesh(o));
    return n < 0 ? nullptr : intFromSsize(n);
}

// The closure string both selects the field in listField and names the attribute in error
// messages, so it must match the entry's name.
PyGetSetDef getset[] = {
    {cname("vertices"), getList, setList, cname("The vertex list (points, e.g. LPoint3f)."), cname("vertices")},
    {cname("faces"), getList, setList, cname("The face list."), cname("faces")},
    {cname("dirty"), getDirty, setDirty, cname("True once vertices have moved."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"vertexCount", vertexCountMethod, METH_NOARGS, "Number of vertices."},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* instanceSize(PyObject*, PyObject*) { return intFromSize(sizeof(Mesh)); }

PyMethodDef moduleMethods[] = {
    {"_instanceSize", instanceSize, METH_NOARGS, "sizeof the MutableMesh record this module was built with."},
    {nullptr, nullptr, 0, nullptr},
};

bool readyMeshType() {
    initType(meshType, "api.model.model.MutableMesh", sizeof(Mesh),
             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
             "MutableMesh(vertices, faces=[]): the host's editable mesh.");
    meshType.tp_new = meshNew;
    meshType.tp_init = meshInit;
    meshType.tp_dealloc = meshDealloc;
    meshType.tp_traverse = meshTraverse;
    meshType.tp_clear = meshClear;
    meshType.tp_getset = getset;
    meshType.tp_methods = methods;
    // This creates tp_dict and inherits the tp_alloc and tp_free that meshNew and meshDealloc
    // call, so the slots are set before it and the capsule is added after it.
    if (PyType_Ready(&meshType) < 0) return false;
    // Unnamed, as the importing side looks it up.
    Ref capsule = Ref::steal(PyCapsule_New(&vtable, nullptr, nullptr));
    if (!capsule || PyDict_SetItemString(meshType.tp_dict, "__pyx_vtable__", capsule.get()) < 0) return false;
    // The dict was written directly, past the type's attribute cache, so the cache has to be told.
    PyType_Modified(&meshType);
    return true;
}

}  // namespace
}  // namespace host::mesh

namespace {

host::ModuleDef modelModule{"api.model.model", "Stand-in for the host's model module.", host::mesh::moduleMethods};

// The type is completed first, so its vtable capsule is in place before the module offers the
// name.
bool fillModel(modkit::Borrowed m) {
    return host::mesh::readyMeshType() && host::addType(m, host::mesh::meshType, "MutableMesh");
}

}  // namespace

HOST_MODULE_INIT(model) { return host::initModule(modelModule, fillModel); }
