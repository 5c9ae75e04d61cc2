// The module being initialised and served: its namespace, the builtins, its
// traceback identity, and the initialiser's failure exit.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/error.h"
#include "modkit/interp/module.h"

namespace modkit {

class ModuleFunction;

/// What a module says about itself; static for the life of the process.
struct ModuleInfo {
    const char* shortName;  // "vorlith": the name the module object is created under
    const char* dotted;     // "api.vorlith": traceback prefix and __module__ of functions
    const char* source;     // "api\\vorlith.cpp": file name shown in traceback entries
    const char* initEntry;  // "init api.vorlith": the initialiser's traceback entry
};

namespace detail {
/// The module's namespace, kept from the first initialisation on; it outlives
/// a module that failed to initialise. Read on every global lookup.
extern Kept moduleNamespace;
}  // namespace detail

/// The module's namespace dict (borrowed; null before the initialiser made it).
inline Borrowed moduleDict() noexcept { return detail::moduleNamespace.get(); }
/// The interpreter's __builtin__ module (borrowed).
Borrowed builtins() noexcept;
/// The module's own description, as given to ModuleInit.
const ModuleInfo& moduleInfo() noexcept;
/// The module's dotted name as a string object (borrowed).
Borrowed moduleNameObject() noexcept;

class ModuleInit;

/// A module's own initialisation steps, run after the shared opening ones.
using InitSteps = Status (*)(ModuleInit&);

/// The body of a module's initialiser: the version check, then (once the
/// module exists) the shared opening steps, then `steps`; a failing step
/// leaves through the failure exit, the traceback entry naming its line.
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
    /// __builtins__, the module's name, interned constants, the interpreter's flags.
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
