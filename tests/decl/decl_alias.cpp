// decl_alias: one body declared twice, under two names and signatures; its
// import must fail naming the second declaration.
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_alias", "decl_alias", "tests\\decl\\decl_alias.cpp", "init decl_alias"};

const IntConstant kZero{0};

Result clamp(Borrowed x, Borrowed low) { return STEP(py::tupleOf({x, low})); }

Function<clamp> clampFn{"clamp", {"x", "low"}, nullptr};
Function<clamp> clamp01Fn{"clamp01", {"x", optional("low", kZero)}, nullptr};

}  // namespace

MODKIT_INITIALISER(decl_alias) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&clampFn, &clamp01Fn}));
        return ok();
    });
}
