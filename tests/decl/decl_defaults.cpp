// decl_defaults: a function whose optional parameters default to constants of
// ours and to the interpreter's singletons, handing back what its body got;
// one that works in double precision with a float constant for its default.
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

const FloatConstant kTenth{0.1};

/// (x * factor, factor): the product in double precision.
Result scaled(Borrowed x, Borrowed factor) {
    const double a = STEP(py::float64(x));
    const double b = STEP(py::float64(factor));
    Ref product = STEP(py::number(a * b));
    return STEP(py::tupleOf({product, factor}));
}

Function<scaled> scaledFn{"scaled", {"x", optional("factor", kTenth)}, nullptr};

}  // namespace

MODKIT_INITIALISER(decl_defaults) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&echoFn, &scaledFn}));
        return ok();
    });
}
