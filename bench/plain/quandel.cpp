// The deform-region functions on the plain path: the same steps, in the same
// order, as plugin.deformRegion.quandel, each through the generic C API.
#include "bench/plain/plain.h"

namespace plain {

namespace {

// Each constructor only links its name into the list Interned keeps; get() stays null until
// internAll() has run, so that has to happen before any function below is called.
const Interned nProto{"proto"};
const Interned nMergeState{"MergeState"};
const Interned nMeshes{"meshes"};
const Interned nApex{"apex"};
const Interned nPoints{"points"};
const Interned nApi{"api"};
const Interned nUtils{"utils"};
const Interned nDeform{"deform"};
const Interned nOSRegion{"OSRegion"};
const Interned nMKSandingRegion{"MKSandingRegion"};
const Interned nGETSandingRegion{"GETSandingRegion"};
const Interned nSandingRegionDealloc{"SandingRegionDealloc"};
const Interned nSandDeform{"sandDeform"};

// The traceback entries of the functions below, named as ours are.
Entry eFilterMeshes{"plugin.deformRegion.quandel.filterMeshes", __LINE__};
// __LINE__ is the line of the entry's own declaration, so a traceback shows this spot and not the
// function's body.
Entry eIsApex{"plugin.deformRegion.quandel.isApex", __LINE__};
Entry eMKSandingRegion{"plugin.deformRegion.quandel.MKSandingRegion", __LINE__};
Entry eGETSandingRegion{"plugin.deformRegion.quandel.GETSandingRegion", __LINE__};
Entry eSandingRegionDealloc{"plugin.deformRegion.quandel.SandingRegionDealloc", __LINE__};
Entry eApply{"plugin.deformRegion.quandel.apply", __LINE__};

/// The elements of `meshes` whose running position is in `wanted`.
PyObject* selectPositions(Borrowed meshes, Borrowed wanted) {
    // `wanted` has to be a real set, because PySet_Contains raises for other types. The result
    // keeps the order of `meshes`: [a, b, c] with wanted {0, 2} gives [a, c], and a wanted
    // position past the end picks nothing.
    Ref out = Ref::steal(PyList_New(0));
    Ref it = Ref::steal(PyObject_GetIter(meshes));
    if (!out || !it) return nullptr;
    for (Py_ssize_t i = 0;; ++i) {
        Ref mesh = Ref::steal(PyIter_Next(it.get()));
        // PyIter_Next returns null both at the end and on an error; the PyErr_Occurred() test
        // after the loop tells the two apart.
        if (!mesh) break;
        Ref position = Ref::steal(intFromSsize(i));
        if (!position) return nullptr;
        const int found = PySet_Contains(wanted, position.get());
        if (found < 0 || (found && appendToList(out.get(), mesh.get()) < 0)) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return out.release();
}

const auto filterMeshesParameters = parameters("OO:filterMeshes", "meshes", "modifierState");

// Settles the cases in turn: no meshes gives a new empty list, a MergeState gives a list of the
// first mesh alone, an empty set of positions gives `meshes` back, and otherwise selectPositions()
// picks by position.
PyObject* filterMeshes(PyObject*, const CallArgs& args) {
    Arguments<2> a{};
    if (!match(filterMeshesParameters, args, a)) return nullptr;
    auto [meshes, state] = a;
    const Py_ssize_t n = PyObject_Length(meshes);
    if (n < 0) return nullptr;
    // Decided before proto is looked up or `state` is examined, so an empty input succeeds
    // whatever the state is.
    if (n == 0) return PyList_New(0);
    Ref proto = global(nProto);
    if (!proto) return nullptr;
    Ref mergeState = attr(proto.get(), nMergeState);
    if (!mergeState) return nullptr;
    const int merge = PyObject_IsInstance(state, mergeState.get());
    if (merge < 0) return nullptr;
    if (merge) {
        Ref first = Ref::steal(PySequence_GetItem(meshes, 0));
        if (!first) return nullptr;
        return listOf(first.get());
    }
    Ref positions = attr(state, nMeshes);
    if (!positions) return nullptr;
    // Repeated positions collapse here, and the emptiness test below works for any iterable of
    // positions, even one without a length.
    Ref wanted = Ref::steal(PySet_New(positions.get()));
    if (!wanted) return nullptr;
    // The caller gets the same object it passed in, not a copy, so changing this result changes
    // the input.
    if (PySet_GET_SIZE(wanted.get()) == 0) return Ref::borrow(meshes).release();
    return selectPositions(meshes, wanted.get());
}

PyObject* isApex(PyObject*, PyObject* region) {
    Ref apex = attr(region, nApex);
    if (!apex) return nullptr;
    Ref points = attr(apex.get(), nPoints);
    if (!points) return nullptr;
    // Only the length counts: no point is read, and an object without a length raises here.
    const Py_ssize_t n = PyObject_Length(points.get());
    if (n < 0) return nullptr;
    return PyBool_FromLong(n > 0);
}

/// api.utils.<name>, each step looked up now.
Ref utilsFunction(const Interned& name) {
    Ref api = global(nApi);
    // The null Ref goes back with the exception still set, so callers only have to test for null.
    if (!api) return api;
    Ref utils = attr(api.get(), nUtils);
    if (!utils) return utils;
    return attr(utils.get(), name);
}

/// deform.<name>, looked up now.
Ref deformAttribute(const Interned& name) {
    Ref deform = global(nDeform);
    if (!deform) return deform;
    return attr(deform.get(), name);
}

const auto mkSandingRegionParameters = parameters("OO:MKSandingRegion", "mutableMesh", "radius");

PyObject* MKSandingRegion(PyObject*, const CallArgs& args) {
    Arguments<2> a{};
    if (!match(mkSandingRegionParameters, args, a)) return nullptr;
    auto [mesh, radius] = a;
    // The function is looked up before its last argument, the order in which Python evaluates such
    // a call; if this lookup fails, deform is not touched.
    Ref make = utilsFunction(nMKSandingRegion);
    if (!make) return nullptr;
    Ref osRegion = deformAttribute(nOSRegion);
    if (!osRegion) return nullptr;
    return call(make.get(), mesh, radius, osRegion.get()).release();
}

const auto getSandingRegionParameters = parameters("O|O:GETSandingRegion", "toolState", "win");

PyObject* GETSandingRegion(PyObject*, const CallArgs& args) {
    // `win` is taken and not passed on: the host is always asked with win=None.
    Arguments<2> a{nullptr, Py_None};
    if (!match(getSandingRegionParameters, args, a)) return nullptr;
    // match() has filled a[0], as toolState is required; a[1] may still be the default and is not
    // read.
    PyObject* toolState = a[0];
    Ref get = utilsFunction(nGETSandingRegion);
    if (!get) return nullptr;
    return callWithKeyword(get.get(), toolState, winKeyword, Py_None);
}

PyObject* SandingRegionDealloc(PyObject*, PyObject*) {
    Ref release = utilsFunction(nSandingRegionDealloc);
    // Whatever the call returns is dropped; only its failure is passed on, and success gives None.
    if (!release || !call(release.get())) return nullptr;
    Py_RETURN_NONE;
}

const auto applyParameters =
    parameters("OOOOOO:apply", "modelState", "toolState", "mutableState", "sandingRegion", "dr", "dt");

PyObject* apply(PyObject*, const CallArgs& args) {
    Arguments<6> a{};
    if (!match(applyParameters, args, a)) return nullptr;
    auto [modelState, toolState, mutableState, region, drArg, dtArg] = a;
    float dr, dt;
    // Both numbers are converted before `region` is tested, so a bad dr or dt raises even when the
    // region is None and the answer would be 0.
    if (!toFloat32(drArg, dr) || !toFloat32(dtArg, dt)) return nullptr;
    if (region == Py_None) return intFromLong(0);
    Ref sandDeform = deformAttribute(nSandDeform);
    if (!sandDeform) return nullptr;
    // New floats are made from the narrowed values, so the callee sees single precision: 0.1
    // arrives as 0.10000000149011612.
    Ref drValue = Ref::steal(PyFloat_FromDouble(dr));
    Ref dtValue = Ref::steal(PyFloat_FromDouble(dt));
    if (!drValue || !dtValue) return nullptr;
    return call(sandDeform.get(), mutableState, region, drValue.get(), dtValue.get(), Py_True).release();
}

}  // namespace

// isApex and SandingRegionDealloc use the fixed METH_O and METH_NOARGS conventions, so the
// interpreter checks their argument count and match() is not involved. The null entry ends the
// table.
PyMethodDef quandelFunctions[] = {
    function<eFilterMeshes, filterMeshes>("filterMeshes"),
    {"isApex", withEntry<eIsApex, isApex>, METH_O, nullptr},
    function<eMKSandingRegion, MKSandingRegion>("MKSandingRegion"),
    function<eGETSandingRegion, GETSandingRegion>("GETSandingRegion"),
    {"SandingRegionDealloc", withEntry<eSandingRegionDealloc, SandingRegionDealloc>, METH_NOARGS, nullptr},
    function<eApply, apply>("apply"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace plain
