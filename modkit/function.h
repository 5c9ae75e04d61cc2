// Function objects for methods and closures: they bind like Python functions
// (so they work as methods) and carry a closure record. A host handles them as
// it handles functions: they take attributes, their names, docstring and
// module are writable per object, and they copy and pickle by reference.
#pragma once

#include <cstring>

#include "modkit/args.h"
#include "modkit/declare.h"
#include "modkit/ops.h"
#include "modkit/record.h"

namespace modkit {

/// The boundary a function object's call runs: its closure record (borrowed,
/// may be null) and the call's arguments. For the single-argument form
/// `args` is checked to hold exactly one positional argument.
using KindEntryPoint = PyObject* (*)(Borrowed closure, const interp::Arguments& args);

enum class CallForm { Arguments, SingleArgument };

class FunctionKind;

namespace detail {

/// The head of our function objects, all that the identity checks on a call
/// path read (the full layout is the type's own, in function.cpp).
struct FunctionHead {
    PyObject_HEAD
    interp::ObjectEntry call;  // what the interpreter calls the object through
    const FunctionKind* kind;
    PyObject* closure;  // owned, may be null
};

/// The function object type, once readied.
extern PyTypeObject functionType;

}  // namespace detail

/// One kind of function object: name, qualified name, docstring, parameters
/// (for __code__) and entry point; declared through Closure or Method below.
/// Its strings and code object are made at the start of the import.
class FunctionKind : public Declaration {
public:

    /// A new function object of this kind holding `closure` (may be null).
    Ref make(Borrowed closure) const { return make(Ref::borrow(closure)); }

    /// A new function object of this kind taking over `closure` (may be null).
    Ref make(Ref closure) const;

    /// A new function object of this kind closing over a new record of
    /// `type` that holds `values` (borrowed), in field order.
    Ref closeOver(const RecordType& type, std::initializer_list<Borrowed> values) const {
        Ref record = type.makeWith(values);
        if (!record) return record;
        return make(std::move(record));
    }

    /// The closure record of `f` when `f` is a function object of this kind,
    /// else null (no error set): a caller that knows the kind can run its
    /// body without building an argument tuple.
    Borrowed closureOf(Borrowed f) const noexcept {
        return isOurs(f) ? reinterpret_cast<const detail::FunctionHead*>(f)->closure : nullptr;
    }

    /// Whether `f` is a function object of this kind: then running the body
    /// directly on its closure record is what calling f does.
    bool isOurs(Borrowed f) const noexcept {
        return f && Py_TYPE(f) == &detail::functionType && reinterpret_cast<const detail::FunctionHead*>(f)->kind == this;
    }

    const Entry& entry() const noexcept { return entry_; }

    /// Runs `step` as a part of this function's body, e.g. a variant of the
    /// body for a fast path: on failure this function's entry is added, and
    /// the failure goes back to the caller's step.
    template <class Step>
    auto within(Step&& step) const -> decltype(step()) {
        return nested(entry(), step);
    }

protected:
    FunctionKind(const char* qualname, const char* doc, const Parameters& params, KindEntryPoint entryPoint,
                 CallForm form) noexcept;

    /// Refuses a second declaration of one body: its calls would run the
    /// first one's declaration.
    template <class Self>
    void claimBody(const Self*& self, const Self* declared) noexcept {
        if (!self) {
            self = declared;
            return;
        }
        refuseDeclaration("%s: '%s' is declared with the body of '%s': one declaration per body", qualnameText_,
               self->qualnameText_);
    }

private:
    friend struct FunctionAccess;
    friend class Declaration;
    bool prepare();

    const char* qualnameText_;
    const char* docText_;
    const Parameters& params_;
    KindEntryPoint entryPoint_;
    CallForm form_;
    Entry entry_;
    Kept name_;
    Kept qualname_;
    Kept doc_;  // None for closures
    Kept code_;
};

/// A closure's or method's declaration: qualified name, parameters, docstring
/// and calling form in one place. `Body` is Result(Borrowed record, Borrowed,
/// ...), one parameter after the record per Python-level parameter (an
/// Optional for one declared optional without a default); methods have no
/// record (it is null) and take `self` first.
template <auto Body, CallForm Form = CallForm::Arguments>
class Closure final : public FunctionKind {
    static constexpr std::size_t N = Arity<decltype(Body)>::value - 1;

public:
    Closure(const char* qualname, const Param (&params)[N], const char* doc = nullptr,
            int line = __builtin_LINE()) noexcept
        : FunctionKind(qualname, doc, signature_, entryPoint, Form),
          signature_(std::strrchr(qualname, '.') ? std::strrchr(qualname, '.') + 1 : qualname, params,
                     Arity<decltype(Body)>::optionals(1)),
          line_(line) {
        static_assert(Form == CallForm::Arguments || N == 1, "the single-argument form takes one parameter");
        claimBody(self_, this);
    }

    /// The body run directly inside another of ours on `record`, as calling a
    /// function object of this kind would run it.
    template <class... A>
    Ref run(Borrowed record, A... args) const {
        return nested(entry(), [&] { return Body(record, args...); });
    }

    /// f(args...), where f, when it is of this kind, runs its body directly.
    template <class... A>
    Ref call(Borrowed f, A... args) const {
        if (isOurs(f)) return run(closureOf(f), args...);
        return py::call(f, {args...});
    }

private:
    template <std::size_t... I>
    static Result apply(Borrowed record, const std::array<Borrowed, N>& a, std::index_sequence<I...>) {
        return Body(record, a[I]...);
    }

    static PyObject* entryPoint(Borrowed record, const interp::Arguments& args) noexcept {
        const Closure& self = *self_;
        return boundary(self.entry(), [&]() -> Result {
            if constexpr (Form == CallForm::SingleArgument) {
                return Body(record, args[0]);
            } else {
                // A mismatch is reported at the declaration's line.
                Maybe<std::array<Borrowed, N>> values = self.signature_.parse(args);
                if (!values.ok()) return failedAt(self.line_);
                return apply(record, *values, std::make_index_sequence<N>());
            }
        });
    }

    static inline const Closure* self_ = nullptr;  // one declaration per body
    Signature<N> signature_;
    int line_;
};

/// A method of a class we make: a function object without a record.
template <auto Body>
using Method = Closure<Body>;

}  // namespace modkit
