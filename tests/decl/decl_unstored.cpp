// decl_unstored: a module whose initialiser forgets to store two of the
// functions it declares; its import must fail and name the first of them.
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_unstored", "decl_unstored", "tests\\decl\\decl_unstored.cpp", "init decl_unstored"};

Result nothing() { return none(); }
Result alsoNothing() { return none(); }
Result one(Borrowed o) { return STEP(Ref::borrow(o)); }

NoArgFunction<nothing> storedFn{"stored", nullptr};
NoArgFunction<alsoNothing> forgottenFn{"forgotten", nullptr};
OneArgFunction<one> alsoForgottenFn{"alsoForgotten", "value", nullptr};

}  // namespace

MODKIT_INITIALISER(decl_unstored) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&storedFn}));
        return ok();
    });
}
