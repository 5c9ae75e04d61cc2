// The state of the module being served.
#include "modkit/state.h"

namespace modkit {

namespace {
const ModuleInfo kNoModule{"", "", "", ""};
}  // namespace

Kept detail::moduleNamespace;

detail::ModuleState& detail::moduleState() noexcept {
    static ModuleState s;
    return s;
}

Borrowed builtins() noexcept { return detail::moduleState().builtins.get(); }
Borrowed moduleNameObject() noexcept { return detail::moduleState().name.get(); }
const ModuleInfo& moduleInfo() noexcept {
    const ModuleInfo* info = detail::moduleState().info;
    return info ? *info : kNoModule;
}

}  // namespace modkit
