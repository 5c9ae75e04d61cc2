// plugin.deformRegion.quandel: the native half of the deformRegion plugin. It
// picks the meshes a modifier acts on, tests regions for an apex, forwards the
// sanding-region calls to api.utils with fixed argument shapes, and hands each
// deformation step, narrowed to single precision, to deform.sandDeform.
//
// It keeps no state of its own: every host name is looked up through the
// module namespace when the statement runs, so host code may rebind it.
#include "api/model/model.h"
#include "modkit/imports.h"
#include "modkit/methods.h"
#include "modkit/module.h"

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
const KeywordNames kWinKeyword{"win"};
const Name nGetBase{"getBase"};

// ---------------------------------------------------------------------------
// Mesh filter and apex test
// ---------------------------------------------------------------------------

/// The elements of `meshes` whose running position (0, 1, 2, ...) is in `wanted`.
Ref selectPositions(Borrowed meshes, Borrowed wanted) {
    Ref out = STEP(py::list());
    Py_ssize_t position = 0;
    STEP(py::forEach(meshes, [&](Borrowed mesh) -> Status {
        Ref number = STEP(py::size(position++));
        // The walk holds the mesh while the membership test runs: a set
        // member's __eq__ may change `meshes`.
        if (STEP(py::setContains(wanted, number))) STEP(py::append(out, mesh));
        return ok();
    }));
    return out;
}

Result filterMeshes(Borrowed meshes, Borrowed modifierState) {
    if (STEP(py::length(meshes)) == 0) return STEP(py::list());
    Ref proto = STEP(py::global(nProto));
    Ref mergeState = STEP(py::attr(proto, nMergeState));
    if (STEP(py::isInstance(modifierState, mergeState))) {
        // A merge acts on the first mesh only.
        Ref first = STEP(py::item(meshes, 0));
        return STEP(py::listOf({first}));
    }
    Ref positions = STEP(py::attr(modifierState, nMeshes));
    Ref wanted = STEP(py::set(positions));
    // No positions means every mesh: the caller's own object, not a copy.
    if (PySet_GET_SIZE(wanted.get()) == 0) return STEP(Ref::borrow(meshes));
    return STEP(selectPositions(meshes, wanted));
}

Function<filterMeshes> filterMeshesFn{"filterMeshes", {"meshes", "modifierState"}, nullptr};

Result isApex(Borrowed region) {
    Ref apex = STEP(py::attr(region, nApex));
    Ref points = STEP(py::attr(apex, nPoints));
    return STEP(Ref::steal(PyBool_FromLong(STEP(py::length(points)) > 0)));
}

OneArgFunction<isApex> isApexFn{"isApex", "region", " return true if region has an apex set"};

// ---------------------------------------------------------------------------
// Sanding regions: forwarded to api.utils
// ---------------------------------------------------------------------------

/// api.utils.<name>, every step looked up now.
Ref utilsFunction(const Name& name) {
    Ref api = STEP(py::global(nApi));
    Ref utils = STEP(py::attr(api, nUtils));
    return STEP(py::attr(utils, name));
}

/// deform.<name>, looked up now.
Ref deformAttribute(const Name& name) {
    Ref deform = STEP(py::global(nDeform));
    return STEP(py::attr(deform, name));
}

Result MKSandingRegion(Borrowed mutableMesh, Borrowed radius) {
    // The host function first, so a missing one is reported before deform is touched.
    Ref make = STEP(utilsFunction(nMKSandingRegion));
    // Read afresh: the OSRegion bound at import is not what the host wants now.
    Ref osRegion = STEP(deformAttribute(nOSRegion));
    return STEP(py::call(make, {mutableMesh, radius, osRegion}));
}

Function<MKSandingRegion> MKSandingRegionFn{"MKSandingRegion", {"mutableMesh", "radius"}, nullptr};

Result GETSandingRegion(Borrowed toolState, Borrowed /*win*/) {
    Ref get = STEP(utilsFunction(nGETSandingRegion));
    // The caller's window is accepted but never passed on: the host always gets win=None.
    return STEP(py::callWithKeywords(get, {toolState}, kWinKeyword, {Py_None}));
}

Function<GETSandingRegion> GETSandingRegionFn{"GETSandingRegion", {"toolState", optional("win", Singleton::None)}, nullptr};

Result SandingRegionDealloc() {
    Ref release = STEP(utilsFunction(nSandingRegionDealloc));
    STEP(py::call(release));
    return none();
}

NoArgFunction<SandingRegionDealloc> SandingRegionDeallocFn{"SandingRegionDealloc", nullptr};

// ---------------------------------------------------------------------------
// Deformation step
// ---------------------------------------------------------------------------

Result apply(Borrowed /*modelState*/, Borrowed /*toolState*/, Borrowed mutableState, Borrowed sandingRegion,
          Borrowed drArg, Borrowed dtArg) {
    // Narrowed on entry, before anything else: sandDeform works in single precision,
    // and a bad amount fails the call even when there is no region.
    const float dr = STEP(py::float32(drArg));
    const float dt = STEP(py::float32(dtArg));
    // Identity, not truth: an empty region object is still a region.
    if (sandingRegion == Py_None) return STEP(py::integer(0));
    Ref sandDeform = STEP(deformAttribute(nSandDeform));
    Ref drValue = STEP(py::number(dr));
    Ref dtValue = STEP(py::number(dt));
    return STEP(py::call(sandDeform, {mutableState, sandingRegion, drValue, dtValue, Py_True}));
}

Function<apply> applyFn{
    "apply", {"modelState", "toolState", "mutableState", "sandingRegion", "dr", "dt"}, nullptr};

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

HostType mutableMesh;  // checked at import, kept for the process

/// import <name>: binds what the import returns (the top-level package for a dotted name).
Status importAs(ModuleInit& init, const char* name, const char* as, Borrowed fromlist = nullptr) {
    return init.store(as, importModule(name, fromlist));
}

/// The host modules, in the order the plugin's source names them.
Status bindHost(ModuleInit& init) {
    STEP(importAs(init, "api.utils", "api"));
    STEP(importAs(init, "deform", "deform"));
    STEP(init.importNames("deform", {"OSRegion"}));
    STEP(importAs(init, "time", "time"));
    // A from-list of "*" makes the import hand back the submodule, not `api`.
    Ref star = STEP(nameList({"*"}));
    STEP(importAs(init, "api.region_state_pb2", "proto", star));
    STEP(init.importNames("panda3d.core", {"LPoint2f", "LPoint3f"}));
    STEP(init.importNames("zembra.pandabase", {"getBase"}));
    Ref getBase = STEP(py::global(nGetBase));
    return init.store("base", py::call(getBase));
}

}  // namespace

MODKIT_INITIALISER(quandel) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(importHostType("api.model.model", "MutableMesh", sizeof(model::MutableMeshObject), mutableMesh));
        STEP(bindHost(init));
        STEP(init.storeFunctions({&filterMeshesFn, &isApexFn}));
        STEP(init.store("sandingRegion", none()));
        STEP(init.storeFunctions({&MKSandingRegionFn, &GETSandingRegionFn, &SandingRegionDeallocFn, &applyFn}));
        return ok();
    });
}
