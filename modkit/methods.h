// Module-level functions: one declaration each (name, parameters, docstring
// and calling form), from which the method-table entry, the boundary the
// interpreter calls and the traceback entry are made. Every entry point
// first checks that the C stack has room for one more level (and that it runs
// in the interpreter the module lives in).
#pragma once

#include "modkit/args.h"
#include "modkit/declare.h"
#include "modkit/interp/objects.h"
#include "modkit/keywords.h"
#include "modkit/ops.h"
#include "modkit/enter.h"

namespace modkit {

/// What every module-level function declaration holds. Declared at namespace
/// scope, not const (the interpreter keeps a pointer to its table entry), and
/// bound by ModuleInit::storeFunctions. Every declaration registers itself:
/// one that the initialiser never stored fails the import.
class ModuleFunction : public Declaration {
public:
    /// Its Python name when the import under way has not stored it, else null.
    const char* unstored() const noexcept { return stored_ ? nullptr : def_.ml_name; }

    /// Whether `f` is this very function (a built-in made from this
    /// declaration): then running the body directly is what calling f does.
    bool isOurs(Borrowed f) const noexcept {
        return interp::isBuiltinOf(f, &def_);
    }

    const Entry& entry() const noexcept { return entry_; }
    PyMethodDef& methodDef() noexcept { return def_; }

    /// Puts the signature in front of the table's docstring where the
    /// interpreter reads it from there; once, as the text is kept for the process.
    Status sign();

    /// Runs `step` as a part of this function's body, e.g. a variant of the
    /// body for a fast path: on failure this function's entry is added, and
    /// the failure goes back to the caller's step.
    template <class Step>
    auto within(Step&& step) const -> decltype(step()) {
        return nested(entry(), step);
    }

protected:
    ModuleFunction(const char* name, const char* doc, PyCFunction entryPoint, int flags, int line) noexcept;

    /// Refuses a second declaration of one body: the interpreter would run
    /// the first one's signature for both.
    template <class Self>
    void claimBody(const Self*& self, const Self* declared) noexcept {
        if (!self) {
            self = declared;
            return;
        }
        refuseDeclaration("%s: function '%s' is declared with the body of '%s': one declaration per body", def_.ml_name,
               self->def_.ml_name);
    }

    PyMethodDef def_;
    Entry entry_;
    int line_;  // of the declaration: where an argument mismatch is reported
    const Parameters* params_ = nullptr;  // for those that match arguments by name
    const char* onlyParam_ = nullptr;     // the one positional-only parameter's name, for the signature

private:
    friend class ModuleInit;
    friend class Declaration;
    bool prepare();
    bool stored_ = false;  // by the import under way
    Kept signedDoc_;       // what def_.ml_doc points into, once signed
};

/// A function taking positional and keyword arguments, matched to the body's
/// parameters by name: `Body` is Result(Borrowed, ...), one per parameter
/// (an Optional for one declared optional without a default).
template <auto Body>
class Function final : public ModuleFunction {
    static constexpr std::size_t N = Arity<decltype(Body)>::value;

public:
    Function(const char* name, const Param (&params)[N], const char* doc, int line = __builtin_LINE()) noexcept
        : ModuleFunction(name, doc, interp::functionSlot<entryPoint>(), interp::kArgumentsFlags, line),
          signature_(name, params, Arity<decltype(Body)>::optionals(0)) {
        params_ = &signature_;
        claimBody(self_, this);
    }

    /// f(args...), where f, when it is this function, runs its body directly.
    template <class... A>
    Ref call(Borrowed f, const A&... args) const {
        if (isOurs(f)) return nested(entry(), [&] { return Body(args...); });
        return py::call(f, {args...});
    }

private:
    template <std::size_t... I>
    static Result apply(const std::array<Borrowed, N>& a, std::index_sequence<I...>) {
        return Body(a[I]...);
    }

    static PyObject* entryPoint(const interp::Arguments& args) noexcept {
        if (!mayEnter()) return nullptr;
        // With a keyword dict the body's arguments may be borrowed from it.
        if (PyObject* kw = args.heldDict()) {
            return withHeldKeywords(kw, [&args](PyObject* keywords) { return run(args.withDict(keywords)); });
        }
        return run(args);
    }

    [[gnu::always_inline]] static PyObject* run(const interp::Arguments& args) noexcept {
        const Function& self = *self_;
        return boundary(self.entry_, [&]() -> Result {
            // A mismatch is reported at the declaration's line.
            Maybe<std::array<Borrowed, N>> values = self.signature_.parse(args);
            if (!values.ok()) return failedAt(self.line_);
            return apply(*values, std::make_index_sequence<N>());
        });
    }

    static inline const Function* self_ = nullptr;  // one declaration per body
    Signature<N> signature_;
};

/// A function taking exactly one positional argument (the interpreter checks
/// it); `param` is the name its signature shows.
template <Result (*Body)(Borrowed)>
class OneArgFunction final : public ModuleFunction {
public:
    OneArgFunction(const char* name, const char* param, const char* doc, int line = __builtin_LINE()) noexcept
        : ModuleFunction(name, doc, entryPoint, METH_O, line) {
        onlyParam_ = param;
        claimBody(self_, this);
    }

private:
    static PyObject* entryPoint(PyObject*, PyObject* arg) noexcept {
        if (!mayEnter()) return nullptr;
        return boundary(self_->entry_, [&] { return Body(arg); });
    }

    static inline const OneArgFunction* self_ = nullptr;
};

/// A function taking no arguments (the interpreter checks it).
template <Result (*Body)()>
class NoArgFunction final : public ModuleFunction {
public:
    NoArgFunction(const char* name, const char* doc, int line = __builtin_LINE()) noexcept
        : ModuleFunction(name, doc, entryPoint, METH_NOARGS, line) {
        claimBody(self_, this);
    }

private:
    static PyObject* entryPoint(PyObject*, PyObject*) noexcept {
        if (!mayEnter()) return nullptr;
        return boundary(self_->entry_, [] { return Body(); });
    }

    static inline const NoArgFunction* self_ = nullptr;
};

}  // namespace modkit
