// The module being initialised and served: its namespace, the builtins, its
// traceback identity, and the initialiser's failure exit.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/ref.h"

namespace modkit {

class ModuleFunction;

/// What a module says about itself; static for the life of the process.
struct ModuleInfo {
    const char* shortName;  // "vorlith": the name the module object is created under
    const char* dotted;     // "api.vorlith": traceback prefix and __module__ of functions
    const char* source;     // "api\\vorlith.cpp": file name shown in traceback entries
    const char* initEntry;  // "init api.vorlith": the initialiser's traceback entry
};

/// The module's namespace dict (borrowed; null before the initialiser made it).
Borrowed moduleDict() noexcept;
/// The interpreter's __builtin__ module (borrowed).
Borrowed builtins() noexcept;
/// The module's own description, as given to ModuleInit.
const ModuleInfo& moduleInfo() noexcept;
/// The module's dotted name as a string object (borrowed).
Borrowed moduleNameObject() noexcept;

/// Runs the shared opening steps of an initialiser and its failure exit.
/// On failure after the module exists, the initialiser calls fail(): it adds
/// the "init ..." traceback entry, takes the half-made module out of
/// sys.modules (so that a later import runs the initialiser again instead of
/// returning it as if the import had worked) and drops its own reference.
class ModuleInit {
public:
    explicit ModuleInit(const ModuleInfo& info) noexcept;
    ModuleInit(const ModuleInit&) = delete;
    ModuleInit& operator=(const ModuleInit&) = delete;

    /// Version check, module creation, __builtins__, interned constants.
    /// False with the error set; the caller then leaves through fail(), which
    /// adds no entry while no module exists.
    bool begin();
    /// Binds a namespace entry; false with the error set.
    bool store(Borrowed name, Ref value);
    bool store(const char* name, Ref value);
    /// `from <module> import <names...>`: each name bound in order
    /// (ImportError "cannot import name ..." for a missing one).
    bool importNames(const char* module, std::initializer_list<const char*> names);
    /// Binds a built-in function for each entry, in table order.
    template <std::size_t N>
    bool storeFunctions(PyMethodDef (&defs)[N]) {
        for (PyMethodDef& def : defs) {
            if (!storeFunction(def)) return false;
        }
        return true;
    }
    /// Binds each declared function, in this order.
    bool storeFunctions(std::initializer_list<ModuleFunction*> functions);
    /// The initialiser's failure exit; the pending exception stays set.
    void fail(int line = __builtin_LINE());
    /// The module object (borrowed).
    Borrowed module() const noexcept { return module_.get(); }

private:
    bool storeFunction(PyMethodDef& def);

    const ModuleInfo& info_;
    Ref module_;
};

}  // namespace modkit
