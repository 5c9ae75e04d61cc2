/* refpkg.refmodule: an extension module that starts up the way ours do, in
 * plain C API, for the allocation-failure sweep of imports to measure the
 * interpreter against: it imports a platform module relative-first, as a
 * Python 2 import statement does, takes a name from it, makes a class with a
 * class statement's call, binds built-in functions, and on failure takes
 * itself out of sys.modules. What its own sweep meets is the interpreter's.
 * Built only for the tests; one source for Python 2.7 and 3. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyObject *noop(PyObject *self, PyObject *args) {
    (void)self;
    (void)args;
    Py_RETURN_NONE;
}

static PyMethodDef functions[] = {
    {"first", noop, METH_VARARGS, "first(...)"},
    {"second", noop, METH_VARARGS, "second(...)"},
    {"third", noop, METH_VARARGS, "third(...)"},
    {NULL, NULL, 0, NULL},
};

/* import <name> (with a from-list naming `first`), relative to the package
 * first on Python 3 as Python 2's level -1 is. */
static PyObject *import_relative_first(const char *name, PyObject *globals, const char *first) {
    PyObject *fromlist = Py_BuildValue("[s]", first);
    PyObject *found;
    if (!fromlist) return NULL;
#if PY_MAJOR_VERSION >= 3
    found = PyImport_ImportModuleLevel(name, globals, NULL, fromlist, 1);
    if (!found && PyErr_ExceptionMatches(PyExc_ImportError)) {
        PyErr_Clear();
        found = PyImport_ImportModuleLevel(name, globals, NULL, fromlist, 0);
    }
#else
    found = PyImport_ImportModuleLevel((char *)name, globals, NULL, fromlist, -1); /* 2.7 takes char * */
#endif
    Py_DECREF(fromlist);
    return found;
}

/* The host modules ours import, each with a name from it; `deform` is the
 * package's own, as the plugin's is. */
static const char *const imports[][2] = {
    {"api.utils", "MKSandingRegion"}, {"deform", "OSRegion"}, {"time", "time"},
    {"api.region_state_pb2", "MergeState"}, {"zembra.pandabase", "getBase"},
};

static PyObject *import_core(PyObject *globals) {
    size_t i;
    for (i = 0; i < sizeof imports / sizeof imports[0]; ++i) {
        PyObject *other = import_relative_first(imports[i][0], globals, imports[i][1]);
        if (!other) return NULL;
        Py_DECREF(other);
    }
    return import_relative_first("panda3d.core", globals, "Vec2");
}

static int add(PyObject *module, const char *name, PyObject *value) {
    if (!value) return -1;
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

static int fill(PyObject *module) {
    PyObject *globals = PyModule_GetDict(module);
    PyObject *core = import_core(globals);
    PyMethodDef *def;
    if (!core) return -1;
    if (add(module, "Vec2", PyObject_GetAttrString(core, "Vec2")) < 0) {
        Py_DECREF(core);
        return -1;
    }
    Py_DECREF(core);
    if (add(module, "Transformer",
            PyObject_CallFunction((PyObject *)&PyType_Type, "s(O){}", "Transformer", (PyObject *)&PyBaseObject_Type)) < 0)
        return -1;
    for (def = functions; def->ml_name; ++def) {
        if (add(module, def->ml_name, PyCFunction_NewEx(def, NULL, NULL)) < 0) return -1;
    }
    return 0;
}

#if PY_MAJOR_VERSION >= 3
static PyModuleDef_Slot slots[] = {{Py_mod_exec, (void *)fill}, {0, NULL}};
static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "refpkg.refmodule", NULL, 0, NULL, slots, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_refmodule(void) { return PyModuleDef_Init(&definition); }
#else
/* Takes the module out of sys.modules by its own key: nothing allocated. */
static void drop(PyObject *module) {
    PyObject *type, *value, *tb, *key, *found, *modules = PyImport_GetModuleDict();
    Py_ssize_t pos = 0;
    PyErr_Fetch(&type, &value, &tb);
    while (PyDict_Next(modules, &pos, &key, &found)) {
        if (found != module) continue;
        Py_INCREF(key);
        PyDict_DelItem(modules, key);
        Py_DECREF(key);
        break;
    }
    PyErr_Restore(type, value, tb);
}

PyMODINIT_FUNC initrefmodule(void) {
    PyObject *module = Py_InitModule4("refmodule", NULL, NULL, NULL, PYTHON_API_VERSION);
    if (!module) return;
    if (fill(module) < 0) drop(module);
}
#endif
