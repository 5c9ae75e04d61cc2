// The one registry of declarations.
#include "modkit/declare.h"

namespace modkit {

namespace {

/// The registry: one list per stage, so that a declaration keeps only its link.
Declaration*& head(Stage stage) noexcept {
    static Declaration* first[static_cast<int>(Stage::Count)] = {};
    return first[static_cast<int>(stage)];
}

bool& importBegun() noexcept {
    static bool begun = false;
    return begun;
}

/// The first fault a declaration showed, for the import to report.
struct Fault {
    const char* format = nullptr;
    const char* name = nullptr;
    const char* other = nullptr;
};

Fault& firstFault() noexcept {
    static Fault fault;
    return fault;
}

constexpr Stage kStages[] = {Stage::Constants, Stage::Defaults, Stage::Records, Stage::Kinds, Stage::Functions};

}  // namespace

Declaration::Declaration(Stage stage, Prepare prepare) noexcept : next_(head(stage)), prepare_(prepare) {
    if (importBegun()) {
        Py_FatalError("a modkit declaration (a Name, a constant, a signature, a record type or a function) was made "
                      "after the module's import began: one declared static inside a function is never made; "
                      "declare it at namespace scope");
    }
    head(stage) = this;
}

void refuseDeclaration(const char* format, const char* name, const char* other) noexcept {
    Fault& fault = firstFault();
    if (!fault.format) fault = Fault{format, name, other};  // the first one says enough
}

const Declaration* declarations(Stage stage) noexcept { return head(stage); }

Status prepareDeclarations(const char* module) {
    importBegun() = true;
    const Fault& fault = firstFault();
    if (fault.format) {
        PyErr_Format(PyExc_SystemError, fault.format, module, fault.name, fault.other);
        return {};
    }
    for (Stage stage : kStages) {
        for (Declaration* d = head(stage); d; d = d->next_) {
            if (!d->prepare_(*d)) return {};
        }
    }
    return ok();
}

}  // namespace modkit
