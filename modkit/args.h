// Argument matching for Python-level functions, with the interpreter-style
// count and keyword messages every function of both modules shares.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "modkit/constants.h"
#include "modkit/result.h"

namespace modkit {

/// What every signature tells: the function's short name and its parameters.
class Parameters {
public:
    const char* function() const noexcept { return function_; }
    std::size_t required() const noexcept { return required_; }
    std::size_t count() const noexcept { return count_; }
    const Name& operator[](std::size_t i) const noexcept { return params_[i]; }

protected:
    Parameters(const char* function, std::size_t required, std::size_t count, const Name* params) noexcept
        : function_(function), required_(required), count_(count), params_(params) {}

    /// Fills `values` (borrowed, caller-initialised with the defaults) from
    /// args/kw; false with a TypeError set.
    bool match(PyObject* args, PyObject* kw, Borrowed* values) const;

private:
    const char* function_;
    std::size_t required_;
    std::size_t count_;
    const Name* params_;
};

/// One parameter of a declaration: its name and, for an optional one, the
/// value it takes when the call gives none (null: the body sees it absent).
struct Param {
    Param(const char* n) noexcept : name(n) {}  // NOLINT: converts from literals in tables
    Param(const char* n, Borrowed f) noexcept : name(n), optional(true), fallback(f) {}
    const char* name;
    bool optional = false;
    Borrowed fallback = nullptr;
};

/// An optional parameter, e.g. optional("wrapX", Py_True).
inline Param optional(const char* name, Borrowed fallback = nullptr) noexcept { return Param(name, fallback); }

/// The parameters of a function taking positional-or-keyword arguments,
/// required ones first. Declared at namespace scope; names interned at import.
template <std::size_t N>
class Signature final : public Parameters {
public:
    Signature(const char* function, const Param (&params)[N]) noexcept
        : Signature(function, params, std::make_index_sequence<N>()) {}

    Signature(const Signature&) = delete;

    /// The call's arguments in parameter order (borrowed), the defaults where
    /// none was given; nothing, with a TypeError set, on a mismatch.
    Maybe<std::array<Borrowed, N>> parse(PyObject* args, PyObject* kw) const {
        // Positional arguments alone, as many as are allowed: what match()
        // gives, read straight from the tuple without the call (and without
        // its stores, which a caller's wide copy of the result would stall on).
        const Py_ssize_t given = PyTuple_GET_SIZE(args);
        if (!kw && given == static_cast<Py_ssize_t>(N)) return positional(args, std::make_index_sequence<N>());
        std::array<Borrowed, N> values = defaults_;
        if (!kw && given >= static_cast<Py_ssize_t>(Parameters::required()) && given < static_cast<Py_ssize_t>(N)) {
            for (Py_ssize_t i = 0; i < given; ++i) values[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
            return values;
        }
        if (!match(args, kw, values.data())) return {};
        return values;
    }

private:
    template <std::size_t... I>
    static std::array<Borrowed, N> positional(PyObject* args, std::index_sequence<I...>) noexcept {
        return {PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(I))...};
    }

    template <std::size_t... I>
    Signature(const char* function, const Param (&params)[N], std::index_sequence<I...>) noexcept
        : Parameters(function, required(params), N, names_), names_{params[I].name...},
          defaults_{params[I].fallback...} {}

    static std::size_t required(const Param (&params)[N]) noexcept {
        std::size_t n = 0;
        while (n < N && !params[n].optional) ++n;
        return n;
    }

    Name names_[N];
    std::array<Borrowed, N> defaults_{};
};

/// The number of parameters of a body.
template <class F>
struct Arity;
template <class... A>
struct Arity<Ref (*)(A...)> {
    static constexpr std::size_t value = sizeof...(A);
};

/// "f() takes exactly 2 positional arguments (1 given)" and its forms.
void raiseArgumentCount(const char* function, bool exact, std::size_t required, std::size_t count,
                        Py_ssize_t given);

/// The one-argument calling convention: exactly one positional, no keywords
/// (an empty keyword dict is no keyword). Returns the argument, borrowed.
Borrowed singleArgument(const char* function, PyObject* args, PyObject* kw);

}  // namespace modkit
