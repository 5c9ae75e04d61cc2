// refused: steals the reference on success only: store through ModuleInit::store
// A Ref given to PyModule_AddObject, which steals it when it succeeds.
#include "modkit/module.h"

using namespace modkit;

Status bind(ModuleInit& init, Ref value) {
#ifndef MENDED
    STEP(succeeded(PyModule_AddObject(init.module(), "x", value)));
    return ok();
#else
    return init.store("x", std::move(value));
#endif
}
