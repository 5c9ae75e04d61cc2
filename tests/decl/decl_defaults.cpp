// decl_defaults: a function whose optional parameters default to constants of
// ours and to the interpreter's singletons, handing back what its body got.
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_defaults", "decl_defaults", "tests\\decl\\decl_defaults.cpp", "init decl_defaults"};

// Past the interpreter's cache of small ints: the same object twice means the
// kept constant, not a number made per call.
const IntConstant kBig{1000003};
const Name nFallback{"fallback"};

/// (a, big, name, flag, whether `absent` was left out).
Result echo(Borrowed a, Borrowed big, Borrowed name, Borrowed flag, Optional absent) {
    return STEP(py::tupleOf({a, big, name, flag, absent ? Py_False : Py_True}));
}

Function<echo> echoFn{"echo",
                      {"a", optional("big", kBig), optional("name", nFallback), optional("flag", Singleton::False),
                       optional("absent")},
                      nullptr};

}  // namespace

MODKIT_INITIALISER(decl_defaults) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&echoFn}));
        return ok();
    });
}
