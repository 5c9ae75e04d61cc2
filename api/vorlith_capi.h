/* Imports the C-level entry points of api.vorlith (cWrapSubtract and
 * cWrapSubtractInPlace) from its __pyx_capi__ table, for other compiled host
 * modules. Usable from C (C99) and C++.
 *
 *     vorlith_capi capi;
 *     if (vorlith_import_capi(&capi) < 0) return NULL;   // ImportError set
 *     vorlith_vec2 d = capi.cWrapSubtract(p1, p2);
 *
 * vorlith_import_capi must be called with the interpreter lock held. The two
 * functions it hands out touch no interpreter state: call them from any
 * thread, with or without the lock.
 */
#ifndef API_VORLITH_CAPI_H
#define API_VORLITH_CAPI_H

#ifdef __cplusplus
#include "api/model/model.h" /* the vec2 record, shared with the C++ declarations */
#else
#include <Python.h>

/* The host's vec2 record: two single-precision floats, x then y. */
struct __pyx_t_3api_5model_5model_vec2 {
    float x;
    float y;
};
#endif

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __pyx_t_3api_5model_5model_vec2 vorlith_vec2;

/* The capsule names: the entries are accepted only under exactly these. */
#define VORLITH_CWRAPSUBTRACT_SIGNATURE                                                    \
    "struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, " \
    "struct __pyx_t_3api_5model_5model_vec2)"
#define VORLITH_CWRAPSUBTRACTINPLACE_SIGNATURE                                            \
    "void (struct __pyx_t_3api_5model_5model_vec2, struct __pyx_t_3api_5model_5model_vec2, " \
    "struct __pyx_t_3api_5model_5model_vec2 *)"

typedef struct vorlith_capi {
    /* p1 - p2 with x taken the short way across the seam. */
    vorlith_vec2 (*cWrapSubtract)(vorlith_vec2 p1, vorlith_vec2 p2);
    /* The same, written through out (which may point at either input's storage). */
    void (*cWrapSubtractInPlace)(vorlith_vec2 p1, vorlith_vec2 p2, vorlith_vec2* out);
} vorlith_capi;

/* The pointer published under `key` in `table` (a borrowed dict), or NULL
 * with ImportError set when it is missing or named other than `signature`. */
static inline void* vorlith_capi_entry_(PyObject* table, const char* key, const char* signature) {
    PyObject* capsule = PyDict_GetItemString(table, key); /* borrowed */
    const char* name;
    if (!capsule) {
        PyErr_Format(PyExc_ImportError, "api.vorlith does not export the C function %.200s", key);
        return NULL;
    }
    if (!PyCapsule_CheckExact(capsule)) {
        PyErr_Format(PyExc_ImportError, "api.vorlith.__pyx_capi__['%.200s'] is not a capsule", key);
        return NULL;
    }
    name = PyCapsule_GetName(capsule);
    if (!name || strcmp(name, signature) != 0) {
        PyErr_Format(PyExc_ImportError,
                     "C function %.200s of api.vorlith has the wrong signature (expected %.500s, got %.500s)",
                     key, signature, name ? name : "no name");
        return NULL;
    }
    return PyCapsule_GetPointer(capsule, signature);
}

/* Imports api.vorlith and fills *out with both entry points. Returns 0, or -1
 * with an exception set (the import's own, else ImportError) and *out left
 * as it was. */
static inline int vorlith_import_capi(vorlith_capi* out) {
    vorlith_capi found;
    PyObject* table;
    PyObject* module = PyImport_ImportModule("api.vorlith");
    if (!module) return -1;
    table = PyObject_GetAttrString(module, "__pyx_capi__");
    Py_DECREF(module);
    if (!table || !PyDict_Check(table)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ImportError, "api.vorlith has no __pyx_capi__ dict");
        Py_XDECREF(table);
        return -1;
    }
    void* subtract = vorlith_capi_entry_(table, "cWrapSubtract", VORLITH_CWRAPSUBTRACT_SIGNATURE);
    void* inPlace = subtract ? vorlith_capi_entry_(table, "cWrapSubtractInPlace",
                                                   VORLITH_CWRAPSUBTRACTINPLACE_SIGNATURE)
                             : NULL;
    Py_DECREF(table);
    if (!inPlace) return -1;
    /* Object pointers become function pointers through memcpy: C leaves the cast undefined. */
    memcpy(&found.cWrapSubtract, &subtract, sizeof subtract);
    memcpy(&found.cWrapSubtractInPlace, &inPlace, sizeof inPlace);
    *out = found;
    return 0;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* API_VORLITH_CAPI_H */
