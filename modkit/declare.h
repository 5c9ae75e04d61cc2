// Declarations: what a module declares at namespace scope (constants,
// signatures, record types, functions) registers itself here while the
// library loads, and is made at the start of the import, stage by stage. A
// fault a declaration shows at once (two declarations of one body, say) is
// kept and fails the import with a SystemError naming it.
#pragma once

#include "modkit/result.h"

namespace modkit {

/// The order in which declarations are made: constants first (defaults and
/// names read them), then what reads them, then the record types, then the
/// function kinds (with the function type) and functions that use all of
/// these. Each stage's list holds one kind of declaration, so that a walk
/// over it knows what it finds (Records: RecordType, Functions:
/// ModuleFunction).
enum class Stage : unsigned char { Constants, Defaults, Records, Kinds, Functions, Count };

class Declaration {
public:
    Declaration(const Declaration&) = delete;
    Declaration& operator=(const Declaration&) = delete;

    /// The next declaration of the same stage (newest first), for a walk over them.
    const Declaration* next() const noexcept { return next_; }

protected:
    /// Makes what the declaration needs; false with the error set. Run once
    /// per import attempt: what an earlier attempt made may be there already.
    using Prepare = bool (*)(Declaration&);

    /// Registers the declaration. One made after the import began is a
    /// static inside a function, which no import would make: that stops the
    /// process at once, with the message saying where to declare it.
    Declaration(Stage stage, Prepare prepare) noexcept;
    ~Declaration() = default;

    /// The Prepare of a declaration type D, which has a `bool prepare()`.
    template <class D>
    static bool prepareAs(Declaration& d) {
        return static_cast<D&>(d).prepare();
    }

private:
    friend Status prepareDeclarations(const char* module);
    Declaration* next_;
    Prepare prepare_;
};

/// Keeps a fault a declaration showed, for the import to report, unless one
/// made earlier is kept already: `format` takes the module's name, then
/// `name` and `other`, as "%s: ... '%s' ... '%s'".
void refuseDeclaration(const char* format, const char* name, const char* other = "") noexcept;

/// The newest declaration of a stage; the walk goes on through next().
const Declaration* declarations(Stage stage) noexcept;

/// Reports the first declared fault as a SystemError, else makes every
/// declaration, stage by stage; false with the error set.
Status prepareDeclarations(const char* module);

}  // namespace modkit
