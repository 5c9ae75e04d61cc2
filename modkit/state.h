// The state of the module being served, as the helpers read it: its
// namespace, the builtins, its name and description. The initialiser
// (modkit/module.h) sets it; nothing here runs any of the import.
#pragma once

#include "modkit/ref.h"

namespace modkit {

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

/// What the initialiser found and keeps for the helpers.
struct ModuleState {
    const ModuleInfo* info = nullptr;
    Kept builtins;
    Kept name;
};
ModuleState& moduleState() noexcept;
}  // namespace detail

/// The module's namespace dict (borrowed; null before the initialiser made it).
inline Borrowed moduleDict() noexcept { return detail::moduleNamespace.get(); }
/// The interpreter's __builtin__ module (borrowed).
Borrowed builtins() noexcept;
/// The module's own description, as given to its initialiser.
const ModuleInfo& moduleInfo() noexcept;
/// The module's dotted name as a string object (borrowed).
Borrowed moduleNameObject() noexcept;

}  // namespace modkit
