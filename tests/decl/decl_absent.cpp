// decl_absent: an optional parameter without a default whose body takes it
// as a plain pointer; its import must fail naming the parameter.
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_absent", "decl_absent", "tests\\decl\\decl_absent.cpp", "init decl_absent"};

Result clamp(Borrowed x, Borrowed low) { return STEP(py::tupleOf({x, low})); }

Function<clamp> clampFn{"clamp", {"x", optional("low")}, nullptr};

}  // namespace

MODKIT_INITIALISER(decl_absent) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&clampFn}));
        return ok();
    });
}
