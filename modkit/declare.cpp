// The one registry of declarations.
#include "modkit/declare.h"

namespace modkit {

namespace {

Declaration*& head() noexcept {
    static Declaration* first = nullptr;
    return first;
}

bool& importBegun() noexcept {
    static bool begun = false;
    return begun;
}

constexpr Stage kStages[] = {Stage::Constants, Stage::Defaults, Stage::Types, Stage::Kinds, Stage::Functions};

}  // namespace

Declaration::Declaration(Stage stage) noexcept : next_(head()), stage_(stage) {
    if (importBegun()) {
        Py_FatalError("a modkit declaration (a Name, a constant, a signature, a record type or a function) was made "
                      "after the module's import began: one declared static inside a function is never made; "
                      "declare it at namespace scope");
    }
    head() = this;
}

void Declaration::refuse(const char* format, const char* name, const char* other) noexcept {
    if (faultFormat_) return;  // the first fault found says enough
    faultFormat_ = format;
    faultName_ = name;
    faultOther_ = other;
}

const Declaration* declarations() noexcept { return head(); }

Status prepareDeclarations(const char* module) {
    importBegun() = true;
    // The list runs newest first: the last fault found is the first declared.
    const Declaration* faulty = nullptr;
    for (const Declaration* d = head(); d; d = d->next_) {
        if (d->faultFormat_) faulty = d;
    }
    if (faulty) {
        PyErr_Format(PyExc_SystemError, faulty->faultFormat_, module, faulty->faultName_, faulty->faultOther_);
        return {};
    }
    for (Stage stage : kStages) {
        for (Declaration* d = head(); d; d = d->next_) {
            if (d->stage_ == stage && !d->prepare()) return {};
        }
    }
    return ok();
}

}  // namespace modkit
