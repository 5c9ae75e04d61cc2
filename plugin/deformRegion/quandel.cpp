// plugin.deformRegion.quandel: the native half of the deformRegion plugin. It
// picks the meshes a modifier acts on, tests regions for an apex, forwards the
// sanding-region calls to api.utils with fixed argument shapes, and hands each
// deformation step, narrowed to single precision, to deform.sandDeform.
//
// It keeps no state of its own: every host name is looked up through the
// module namespace when the statement runs, so host code may rebind it.
#include "api/model/model.h"
#include "modkit/args.h"
#include "modkit/call.h"
#include "modkit/convert.h"
#include "modkit/globals.h"
#include "modkit/imports.h"
#include "modkit/items.h"
#include "modkit/lookup.h"
#include "modkit/methods.h"
#include "modkit/module.h"
#include "modkit/traceback.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"quandel", "plugin.deformRegion.quandel", "plugin\\deformRegion\\quandel.cpp",
                         "init plugin.deformRegion.quandel"};

// Names looked up or called at run time, interned at import.
const Name nApi{"api"};
const Name nUtils{"utils"};
const Name nDeform{"deform"};
const Name nProto{"proto"};
const Name nMergeState{"MergeState"};
const Name nMeshes{"meshes"};
const Name nApex{"apex"};
const Name nPoints{"points"};
const Name nOSRegion{"OSRegion"};
const Name nMKSandingRegion{"MKSandingRegion"};
const Name nGETSandingRegion{"GETSandingRegion"};
const Name nSandingRegionDealloc{"SandingRegionDealloc"};
const Name nSandDeform{"sandDeform"};
const Name nWin{"win"};
const Name nGetBase{"getBase"};

// ---------------------------------------------------------------------------
// Mesh filter and apex test
// ---------------------------------------------------------------------------

/// The elements of `meshes` whose running position (0, 1, 2, ...) is in `wanted`.
Ref selectPositions(Borrowed meshes, Borrowed wanted) {
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return out;
    // Held while the membership test runs: a set member's __eq__ may change `meshes`.
    auto keepIf = [&](Py_ssize_t position, Ref item) {
        Ref number = Ref::steal(PyInt_FromSsize_t(position));
        if (!number) return false;
        const int found = PySet_Contains(wanted, number.get());
        return found == 0 || (found > 0 && PyList_Append(out.get(), item.get()) == 0);
    };
    const bool list = PyList_CheckExact(meshes);
    if (list || PyTuple_CheckExact(meshes)) {
        // The length is read again before each element: a callback may have changed it.
        for (Py_ssize_t i = 0; i < (list ? PyList_GET_SIZE(meshes) : PyTuple_GET_SIZE(meshes)); ++i) {
            Borrowed item = list ? PyList_GET_ITEM(meshes, i) : PyTuple_GET_ITEM(meshes, i);
            if (!keepIf(i, Ref::borrow(item))) return Ref();
        }
        return out;
    }
    Ref it = Ref::steal(PyObject_GetIter(meshes));
    if (!it) return it;
    for (Py_ssize_t i = 0;; ++i) {
        Ref item = Ref::steal(PyIter_Next(it.get()));
        if (!item) break;
        if (!keepIf(i, std::move(item))) return Ref();
    }
    // PyIter_Next has already taken a StopIteration as the end.
    if (PyErr_Occurred()) return Ref();
    return out;
}

const Signature<2> sigFilterMeshes{"filterMeshes", 2, "meshes", "modifierState"};

PyObject* filterMeshes(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "plugin.deformRegion.quandel.filterMeshes";
    Borrowed a[2] = {};
    if (!sigFilterMeshes.parse(args, kw, a)) return fail(kEntry);
    Borrowed meshes = a[0], state = a[1];
    const Py_ssize_t n = PyObject_Length(meshes);
    if (n < 0) return fail(kEntry);
    if (n == 0) {
        Ref empty = Ref::steal(PyList_New(0));
        if (!empty) return fail(kEntry);
        return empty.release();
    }
    Ref proto = lookupGlobal(nProto);
    if (!proto) return fail(kEntry);
    Ref mergeState = attribute(proto.get(), nMergeState);
    if (!mergeState) return fail(kEntry);
    const int merge = PyObject_IsInstance(state, mergeState.get());
    if (merge < 0) return fail(kEntry);
    if (merge) {
        // A merge acts on the first mesh only.
        Ref first = getItem(meshes, 0);
        if (!first) return fail(kEntry);
        Ref out = Ref::steal(PyList_New(1));
        if (!out) return fail(kEntry);
        PyList_SET_ITEM(out.get(), 0, first.release());
        return out.release();
    }
    Ref positions = attribute(state, nMeshes);
    if (!positions) return fail(kEntry);
    Ref wanted = Ref::steal(PySet_New(positions.get()));
    if (!wanted) return fail(kEntry);
    // No positions means every mesh: the caller's own object, not a copy.
    if (PySet_GET_SIZE(wanted.get()) == 0) return Ref::borrow(meshes).release();
    Ref out = selectPositions(meshes, wanted.get());
    if (!out) return fail(kEntry);
    return out.release();
}

PyObject* isApex(PyObject*, PyObject* region) {
    static const char kEntry[] = "plugin.deformRegion.quandel.isApex";
    Ref apex = attribute(region, nApex);
    if (!apex) return fail(kEntry);
    Ref points = attribute(apex.get(), nPoints);
    if (!points) return fail(kEntry);
    const Py_ssize_t n = PyObject_Length(points.get());
    if (n < 0) return fail(kEntry);
    return PyBool_FromLong(n > 0);
}

// ---------------------------------------------------------------------------
// Sanding regions: forwarded to api.utils
// ---------------------------------------------------------------------------

/// api.utils.<name>, every step looked up now.
Ref utilsFunction(const Name& name) {
    Ref api = lookupGlobal(nApi);
    if (!api) return api;
    Ref utils = attribute(api.get(), nUtils);
    if (!utils) return utils;
    return attribute(utils.get(), name);
}

/// deform.<name>, looked up now.
Ref deformAttribute(const Name& name) {
    Ref deform = lookupGlobal(nDeform);
    if (!deform) return deform;
    return attribute(deform.get(), name);
}

const Signature<2> sigMKSandingRegion{"MKSandingRegion", 2, "mutableMesh", "radius"};

PyObject* MKSandingRegion(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "plugin.deformRegion.quandel.MKSandingRegion";
    Borrowed a[2] = {};
    if (!sigMKSandingRegion.parse(args, kw, a)) return fail(kEntry);
    // The host function first, so a missing one is reported before deform is touched.
    Ref make = utilsFunction(nMKSandingRegion);
    if (!make) return fail(kEntry);
    // Read afresh: the OSRegion bound at import is not what the host wants now.
    Ref osRegion = deformAttribute(nOSRegion);
    if (!osRegion) return fail(kEntry);
    Ref region = call(make.get(), a[0], a[1], osRegion.get());
    if (!region) return fail(kEntry);
    return region.release();
}

const Signature<2> sigGETSandingRegion{"GETSandingRegion", 1, "toolState", "win"};

PyObject* GETSandingRegion(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "plugin.deformRegion.quandel.GETSandingRegion";
    Borrowed a[2] = {nullptr, Py_None};
    if (!sigGETSandingRegion.parse(args, kw, a)) return fail(kEntry);
    Ref get = utilsFunction(nGETSandingRegion);
    if (!get) return fail(kEntry);
    // The caller's window is accepted but never passed on: the host always gets win=None.
    Ref positional = Ref::steal(PyTuple_Pack(1, a[0]));
    if (!positional) return fail(kEntry);
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), nWin.get(), Py_None) < 0) return fail(kEntry);
    Ref region = Ref::steal(PyObject_Call(get.get(), positional.get(), keywords.get()));
    if (!region) return fail(kEntry);
    return region.release();
}

PyObject* SandingRegionDealloc(PyObject*, PyObject*) {
    static const char kEntry[] = "plugin.deformRegion.quandel.SandingRegionDealloc";
    Ref release = utilsFunction(nSandingRegionDealloc);
    if (!release) return fail(kEntry);
    Ref ignored = call(release.get());
    if (!ignored) return fail(kEntry);
    return none().release();
}

// ---------------------------------------------------------------------------
// Deformation step
// ---------------------------------------------------------------------------

const Signature<6> sigApply{"apply", 6, "modelState", "toolState", "mutableState", "sandingRegion", "dr", "dt"};

PyObject* apply(PyObject*, PyObject* args, PyObject* kw) {
    static const char kEntry[] = "plugin.deformRegion.quandel.apply";
    Borrowed a[6] = {};
    if (!sigApply.parse(args, kw, a)) return fail(kEntry);
    Borrowed mutableState = a[2], region = a[3];
    // Narrowed on entry, before anything else: sandDeform works in single precision,
    // and a bad amount fails the call even when there is no region.
    float dr, dt;
    if (!toFloat32(a[4], dr) || !toFloat32(a[5], dt)) return fail(kEntry);
    // Identity, not truth: an empty region object is still a region.
    if (region == Py_None) return PyInt_FromLong(0);
    Ref sandDeform = deformAttribute(nSandDeform);
    if (!sandDeform) return fail(kEntry);
    Ref drValue = Ref::steal(PyFloat_FromDouble(dr));
    if (!drValue) return fail(kEntry);
    Ref dtValue = Ref::steal(PyFloat_FromDouble(dt));
    if (!dtValue) return fail(kEntry);
    Ref result = call(sandDeform.get(), mutableState, region, drValue.get(), dtValue.get(), Py_True);
    if (!result) return fail(kEntry);
    return result.release();
}

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

// Bound before `sandingRegion`.
PyMethodDef meshFunctionDefs[] = {
    keywordsFunction<filterMeshes>("filterMeshes", nullptr),
    oneArgFunction<isApex>("isApex", " return true if region has an apex set"),
};

// Bound after `sandingRegion`.
PyMethodDef regionFunctionDefs[] = {
    keywordsFunction<MKSandingRegion>("MKSandingRegion", nullptr),
    keywordsFunction<GETSandingRegion>("GETSandingRegion", nullptr),
    noArgsFunction<SandingRegionDealloc>("SandingRegionDealloc", nullptr),
    keywordsFunction<apply>("apply", nullptr),
};

HostType mutableMesh;  // checked at import, kept for the process

/// import <name>: binds what the import returns (the top-level package for a dotted name).
bool importAs(ModuleInit& init, const char* name, const char* as, Borrowed fromlist = nullptr) {
    return init.store(as, importModule(name, fromlist));
}

/// The host modules, in the order the plugin's source names them.
bool bindHost(ModuleInit& init) {
    if (!importAs(init, "api.utils", "api")) return false;
    if (!importAs(init, "deform", "deform")) return false;
    if (!init.importNames("deform", {"OSRegion"})) return false;
    if (!importAs(init, "time", "time")) return false;
    // A from-list of "*" makes the import hand back the submodule, not `api`.
    Ref star = nameList({"*"});
    if (!star || !importAs(init, "api.region_state_pb2", "proto", star.get())) return false;
    if (!init.importNames("panda3d.core", {"LPoint2f", "LPoint3f"})) return false;
    if (!init.importNames("zembra.pandabase", {"getBase"})) return false;
    Ref getBase = lookupGlobal(nGetBase);
    if (!getBase) return false;
    return init.store("base", call(getBase.get()));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void initquandel() {
    ModuleInit init(kModule);
    if (!init.begin()) return init.fail();
    if (!importHostType("api.model.model", "MutableMesh", sizeof(model::MutableMeshObject), mutableMesh)) {
        return init.fail();
    }
    if (!bindHost(init)) return init.fail();
    if (!init.storeFunctions(meshFunctionDefs)) return init.fail();
    if (!init.store("sandingRegion", none())) return init.fail();
    if (!init.storeFunctions(regionFunctionDefs)) return init.fail();
}
