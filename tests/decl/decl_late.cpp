// decl_late: a body declaring its Name as a static inside the function, made
// at the first call, after the import: that call must stop the process with
// a message saying where to declare it. `fine` declares its Name at
// namespace scope.
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_late", "decl_late", "tests\\decl\\decl_late.cpp", "init decl_late"};

const Name nReal{"real"};

Result fine(Borrowed x) { return STEP(py::attr(x, nReal)); }

Result late(Borrowed x) {
    static const Name nImag{"imag"};
    return STEP(py::attr(x, nImag));
}

OneArgFunction<fine> fineFn{"fine", "x", nullptr};
OneArgFunction<late> lateFn{"late", "x", nullptr};

}  // namespace

MODKIT_INITIALISER(decl_late) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&fineFn, &lateFn}));
        return ok();
    });
}
