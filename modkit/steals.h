// The C-API calls that steal the reference they are given refuse an owner
// (a Ref or Kept variable): it would release the same reference again when
// it goes. Hand the reference over with .release() instead.
#pragma once

#include "modkit/interp/stealing.h"
#include "modkit/ref.h"

void PyTuple_SET_ITEM(PyObject*, Py_ssize_t, const modkit::Ref&) = delete;  // steals the reference: hand it over with .release()
void PyTuple_SET_ITEM(PyObject*, Py_ssize_t, const modkit::Kept&) = delete;  // steals the reference: hand it over with .release()
void PyList_SET_ITEM(PyObject*, Py_ssize_t, const modkit::Ref&) = delete;  // steals the reference: hand it over with .release()
void PyList_SET_ITEM(PyObject*, Py_ssize_t, const modkit::Kept&) = delete;  // steals the reference: hand it over with .release()
int PyTuple_SetItem(PyObject*, Py_ssize_t, const modkit::Ref&) = delete;  // steals the reference: hand it over with .release()
int PyList_SetItem(PyObject*, Py_ssize_t, const modkit::Ref&) = delete;  // steals the reference: hand it over with .release()
int PyModule_AddObject(PyObject*, const char*, const modkit::Ref&) = delete;  // steals the reference on success only: store through ModuleInit::store
int PyModule_AddObject(PyObject*, const char*, const modkit::Kept&) = delete;  // steals the reference on success only: store through ModuleInit::store
