// Declarations of the host's model module (api.model.model) that the native
// modules are built against: the vec2 record and the MutableMesh instance record.
#pragma once

#include <Python.h>

extern "C" {

/// Two single-precision floats, x then y, passed and returned by value.
struct __pyx_t_3api_5model_5model_vec2 {
    float x;
    float y;
};

struct __pyx_vtabstruct_3api_5model_5model_MutableMesh;

/// The instance record of api.model.model.MutableMesh. Its size is what the
/// importing modules check the host type against; the fields are the host's.
struct __pyx_obj_3api_5model_5model_MutableMesh {
    PyObject_HEAD
    __pyx_vtabstruct_3api_5model_5model_MutableMesh* __pyx_vtab;
    PyObject* vertices;  // the host's vertex list
    PyObject* faces;     // the host's face list
    int dirty;           // set by the host when vertices moved
};

}  // extern "C"

namespace model {
using vec2 = __pyx_t_3api_5model_5model_vec2;
using MutableMeshObject = __pyx_obj_3api_5model_5model_MutableMesh;
}  // namespace model
