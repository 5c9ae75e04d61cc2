// Function objects for methods and closures: they bind like Python functions
// (so they work as methods) and carry a closure record. A host handles them as
// it handles functions: they take attributes, their names, docstring and
// module are writable per object, and they copy and pickle by reference.
#pragma once

#include "modkit/args.h"

namespace modkit {

/// What a function object runs: its closure record (borrowed, may be null)
/// and the call's arguments. For the single-argument form `args` is checked
/// to hold exactly one item and `kw` is null.
using Body = PyObject* (*)(Borrowed closure, PyObject* args, PyObject* kw);

enum class CallForm { Arguments, SingleArgument };

/// One kind of function object: name, qualified name, docstring, parameters
/// (for __code__) and body. Declared at namespace scope; its strings and code
/// object are made at import by prepareFunctions().
class FunctionKind {
public:
    FunctionKind(const char* qualname, const char* doc, const Parameters& params, Body body,
                 CallForm form = CallForm::Arguments) noexcept;
    FunctionKind(const FunctionKind&) = delete;
    FunctionKind& operator=(const FunctionKind&) = delete;

    /// A new function object of this kind holding `closure` (may be null).
    Ref make(Borrowed closure) const;

    /// The closure record of `f` when `f` is a function object of this kind,
    /// else null (no error set): a caller that knows the kind can run its
    /// body without building an argument tuple.
    Borrowed closureOf(Borrowed f) const noexcept;

private:
    friend bool prepareFunctions();
    friend struct FunctionAccess;
    bool prepare();

    const char* qualnameText_;
    const char* docText_;
    const Parameters& params_;
    Body body_;
    CallForm form_;
    FunctionKind* next_;
    PyObject* name_ = nullptr;      // owned, for the process
    PyObject* qualname_ = nullptr;  // owned
    PyObject* doc_ = nullptr;       // owned (None for closures)
    PyObject* code_ = nullptr;      // owned
};

/// Readies the function type and makes every kind's strings and code object.
bool prepareFunctions();

}  // namespace modkit
