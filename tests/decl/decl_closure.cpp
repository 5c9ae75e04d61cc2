// decl_closure: a factory returning a closure over a record, in a module
// whose initialiser prepares nothing by hand: the import makes the record
// type and the closure's kind itself.
#include "modkit/function.h"
#include "modkit/methods.h"
#include "modkit/module.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"decl_closure", "decl_closure", "tests\\decl\\decl_closure.cpp", "init decl_closure"};

RecordType adderRecord{"decl_closure.adder.<locals>", "n"};

/// add(x): x + n, n as captured.
Result add(Borrowed rec, Borrowed x) {
    Borrowed n = STEP(adderRecord.field(rec, 0));
    return STEP(py::add(x, n));
}

Closure<add> addKind{"adder.<locals>.add", {"x"}};

Result adder(Borrowed n) { return STEP(addKind.closeOver(adderRecord, {n})); }

OneArgFunction<adder> adderFn{"adder", "n", nullptr};

}  // namespace

MODKIT_INITIALISER(decl_closure) {
    return initialise(kModule, [](ModuleInit& init) -> Status {
        STEP(init.storeFunctions({&adderFn}));
        return ok();
    });
}
