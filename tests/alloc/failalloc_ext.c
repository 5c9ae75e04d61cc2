/* _failalloc: the allocation-failure harness's side inside the interpreter.
 *
 * run() makes one call with the preloaded library's failure schedule armed
 * just around it, so that nothing of the harness's own is counted. The rest
 * are functions with deliberate faults (and one without), for proving that
 * the harness reports each kind. Built only for the tests; one source for
 * Python 2.7 and 3. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>

#if PY_MAJOR_VERSION >= 3
#define INT_FROM_LONG PyLong_FromLong
#else
#define INT_FROM_LONG PyInt_FromLong
#endif

/* The preloaded library's controls, found at import. */
static void (*arm)(long, int);
static long (*disarm)(void);
static long (*failed)(void);
static void (*track)(int);
static long (*live)(void);
static void (*report_crashes)(void);

static int find_controls(void) {
    struct {
        const char *name;
        void **slot;
    } wanted[] = {
        {"failalloc_arm", (void **)&arm},
        {"failalloc_disarm", (void **)&disarm},
        {"failalloc_failed", (void **)&failed},
        {"failalloc_track", (void **)&track},
        {"failalloc_live", (void **)&live},
        {"failalloc_report_crashes", (void **)&report_crashes},
    };
    for (size_t i = 0; i < sizeof wanted / sizeof wanted[0]; ++i) {
        *wanted[i].slot = dlsym(RTLD_DEFAULT, wanted[i].name);
        if (!*wanted[i].slot) {
            PyErr_Format(PyExc_ImportError, "_failalloc needs libfailalloc.so preloaded (no %s)", wanted[i].name);
            return -1;
        }
    }
    return 0;
}

/* run(n, sticky, tracked, callable) -> (counted, refused, ok, value)
 * Calls callable() with the n-th allocation failing (n = 0: none; sticky:
 * the n-th and every later one). counted is how many allocations the call
 * made; ok tells whether it returned (value is the result) or raised (value
 * is the exception instance, its traceback dropped so that it keeps no
 * frames). tracked: the blocks the call allocates are watched (see live()). */
static PyObject *run(PyObject *self, PyObject *args) {
    long n;
    int is_sticky, tracked;
    PyObject *callable;
    (void)self;
    if (!PyArg_ParseTuple(args, "liiO:run", &n, &is_sticky, &tracked, &callable)) return NULL;
    if (tracked) track(1);
    arm(n, is_sticky);
    PyObject *result = PyObject_CallObject(callable, NULL);
    long counted = disarm();
    if (tracked) track(0);
    long refused = failed();

    int ok = result != NULL;
    if (!ok) {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        if (!type) {
            PyErr_SetString(PyExc_SystemError, "run: the call failed without an exception");
            return NULL;
        }
        PyErr_NormalizeException(&type, &value, &tb);
        Py_XDECREF(tb);
#if PY_MAJOR_VERSION >= 3
        if (value && PyExceptionInstance_Check(value)) PyException_SetTraceback(value, Py_None);
#endif
        Py_XDECREF(type);
        result = value ? value : (Py_INCREF(Py_None), Py_None);
    }
    PyObject *out = Py_BuildValue("(llON)", counted, refused, ok ? Py_True : Py_False, result);
    return out;
}

static PyObject *live_blocks(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return INT_FROM_LONG(live());
}

static PyObject *catch_crashes(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    report_crashes();
    Py_RETURN_NONE;
}

/* ---------------------------------------------------------------------------
 * Faulty functions. Each makes two allocations the harness can fail: a list's
 * item array (PyList_New(4); list objects themselves may come from a free
 * list). The clean result of each is 4.
 * ------------------------------------------------------------------------- */

static PyObject *four(PyObject *a, PyObject *b) {
    Py_ssize_t n = PyList_GET_SIZE(a);
    Py_DECREF(a);
    Py_DECREF(b);
    return INT_FROM_LONG((long)n);
}

/* Checks both: no fault. */
static PyObject *faulty_none(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    PyObject *a = PyList_New(4);
    if (!a) return NULL;
    PyObject *b = PyList_New(4);
    if (!b) {
        Py_DECREF(a);
        return NULL;
    }
    return four(a, b);
}

/* Loses the first list when the second cannot be made. */
static PyObject *faulty_leak(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    PyObject *a = PyList_New(4);
    if (!a) return NULL;
    PyObject *b = PyList_New(4);
    if (!b) return NULL;
    return four(a, b);
}

/* Writes into the second list unchecked. */
static PyObject *faulty_null_use(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    PyObject *a = PyList_New(4);
    if (!a) return NULL;
    PyObject *b = PyList_New(4);
    Py_INCREF(Py_None);
    PyList_SET_ITEM(b, 0, Py_None);
    return four(a, b);
}

/* Turns a failure into an ordinary-looking None. */
static PyObject *faulty_swallow(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    PyObject *a = PyList_New(4);
    if (!a) return NULL;
    PyObject *b = PyList_New(4);
    if (!b) {
        PyErr_Clear();
        Py_DECREF(a);
        Py_RETURN_NONE;
    }
    return four(a, b);
}

/* Keeps a reference to its argument when the second list cannot be made. */
static PyObject *faulty_keep(PyObject *self, PyObject *arg) {
    (void)self;
    PyObject *a = PyList_New(4);
    if (!a) return NULL;
    PyObject *b = PyList_New(4);
    if (!b) {
        Py_INCREF(arg);
        Py_DECREF(a);
        return NULL;
    }
    return four(a, b);
}

static PyMethodDef methods[] = {
    {"run", run, METH_VARARGS, "run(n, sticky, tracked, callable) -> (counted, refused, ok, value)"},
    {"live", live_blocks, METH_NOARGS, "Blocks allocated while tracking and still live (-1: too many to tell)."},
    {"catch_crashes", catch_crashes, METH_NOARGS, "Reports the native frames of a fatal signal on stderr."},
    {"faulty_none", faulty_none, METH_NOARGS, NULL},
    {"faulty_leak", faulty_leak, METH_NOARGS, NULL},
    {"faulty_null_use", faulty_null_use, METH_NOARGS, NULL},
    {"faulty_swallow", faulty_swallow, METH_NOARGS, NULL},
    {"faulty_keep", faulty_keep, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

#if PY_MAJOR_VERSION >= 3
static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_failalloc", NULL, -1, methods,
                                    NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__failalloc(void) {
    if (find_controls() < 0) return NULL;
    return PyModule_Create(&module);
}
#else
PyMODINIT_FUNC init_failalloc(void) {
    if (find_controls() < 0) return;
    Py_InitModule("_failalloc", methods);
}
#endif
