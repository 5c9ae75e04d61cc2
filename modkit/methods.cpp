// Module-level function declarations.
#include "modkit/methods.h"

namespace modkit {

ModuleFunction::ModuleFunction(const char* name, const char* doc, PyCFunction entryPoint, int flags, int line) noexcept
    : Declaration(Stage::Functions, prepareAs<ModuleFunction>), def_{name, entryPoint, flags, doc}, entry_(name), line_(line) {}

bool ModuleFunction::prepare() {
    // What an earlier, failed attempt stored went with its namespace.
    stored_ = false;
    if (params_) params_->resolveDefaults();
    return true;
}

}  // namespace modkit
