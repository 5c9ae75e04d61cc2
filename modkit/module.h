// The module's initialiser: it prepares every declaration, runs the
// module's own steps and leaves through one failure exit. What the helpers
// read of the module (its namespace, the builtins) is in modkit/state.h.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/error.h"
#include "modkit/interp/module.h"
#include "modkit/state.h"

namespace modkit {

class ModuleFunction;

class ModuleInit;

/// A module's own initialisation steps, run after the shared opening ones.
using InitSteps = Status (*)(ModuleInit&);

/// The body of a module's initialiser: the version check, then (once the
/// module exists) the shared opening steps (among them the making of every
/// declaration: constants, defaults, types, function kinds), then `steps`; a
/// failing step leaves through the failure exit, the traceback entry naming
/// its line.
interp::InitResult initialise(const ModuleInfo& info, InitSteps steps, int line = __builtin_LINE()) noexcept;

/// What an initialiser's steps work with: the module being made and its
/// namespace. Every step returns a Status for the initialiser's STEP.
class ModuleInit {
public:
    ModuleInit(const ModuleInit&) = delete;
    ModuleInit& operator=(const ModuleInit&) = delete;

    /// Binds a namespace entry (a null value: its error goes on).
    Status store(Borrowed name, Ref value);
    Status store(const char* name, Ref value);
    /// `from <module> import <names...>`: each name bound in order
    /// (ImportError "cannot import name ..." for a missing one).
    Status importNames(const char* module, std::initializer_list<const char*> names);
    /// Binds each declared function, in this order.
    Status storeFunctions(std::initializer_list<ModuleFunction*> functions);
    /// The module object (borrowed).
    Borrowed module() const noexcept { return module_.get(); }

private:
    friend struct ModuleStart;

    ModuleInit(const ModuleInfo& info, Borrowed module) noexcept;
    /// __builtins__, the module's name, every declaration, the interpreter's flags.
    Status begin();
    /// SystemError when a declared function was never stored.
    Status finish();
    /// The failure exit; the pending exception stays set. It adds the
    /// "init ..." traceback entry once the module exists, and takes the
    /// half-made module out of sys.modules, so that a later import runs the
    /// initialiser again instead of returning it as if the import had worked.
    void fail(int line) noexcept;
    Status storeFunction(ModuleFunction& f);

    const ModuleInfo& info_;
    Ref module_;
};

}  // namespace modkit
