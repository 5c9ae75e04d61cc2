// Argument matching for Python-level functions, with the interpreter-style
// count and keyword messages every function of both modules shares.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "modkit/constants.h"
#include "modkit/declare.h"
#include "modkit/interp/arguments.h"
#include "modkit/result.h"

namespace modkit {

/// The interpreter's own objects that a default may name: they exist before
/// any import, unlike the objects of our constants.
enum class Singleton : unsigned char { None, True, False };

/// How a signature shows a parameter the body sees as null when the call
/// leaves it out: the value the body then works with, e.g. Shown{"0.0"}.
struct Shown {
    const char* text;
};

/// What an optional parameter takes when the call gives none: nothing (the
/// body sees it absent, null; Shown says what that means), one of the interpreter's singletons, or a
/// constant of ours. Never a raw pointer: a declaration is made at static
/// initialisation, when a constant's object does not exist yet, so the
/// object is read when the module is imported (see resolveDefaults).
class Default {
public:
    constexpr Default() noexcept = default;
    constexpr Default(Singleton s) noexcept : singleton_(s), kind_(Kind::Singleton) {}  // NOLINT: reads as the value
    constexpr Default(const Constant& c) noexcept : constant_(&c), kind_(Kind::Constant) {}  // NOLINT: likewise
    constexpr Default(Shown s) noexcept : shown_(s.text) {}  // NOLINT: likewise
    /// A temporary constant would be gone (and out of the registry) by the import.
    Default(const Constant&&) = delete;

    /// The object, borrowed; null for none. Constants must be made already.
    Borrowed object() const noexcept;
    /// Whether there is none: the body then sees the parameter absent.
    bool absent() const noexcept { return kind_ == Kind::Absent; }

    /// For nothing: how a signature shows it (null when the declaration does not say).
    const char* shown() const noexcept { return shown_; }

private:
    enum class Kind : unsigned char { Absent, Singleton, Constant };
    const Constant* constant_ = nullptr;
    const char* shown_ = nullptr;
    Singleton singleton_ = Singleton::None;
    Kind kind_ = Kind::Absent;
};

/// One parameter of a declaration: its name and, for an optional one, the
/// value it takes when the call gives none.
struct Param {
    Param(const char* n) noexcept : name(n) {}  // NOLINT: converts from literals in tables
    Param(const char* n, Default f) noexcept : name(n), optional(true), fallback(f) {}
    const char* name;
    bool optional = false;
    Default fallback;
};

/// An optional parameter, e.g. optional("wrapX", Singleton::True),
/// optional("steps", kSteps) with a Constant, or optional("tension") for one
/// the body takes as an Optional, absent when not given.
inline Param optional(const char* name, Default fallback = {}) noexcept { return Param(name, fallback); }

/// How a body takes a parameter declared optional without a default: absent
/// when the call left it out, and no pointer until a test found it there.
class Optional {
public:
    Optional(PyObject* p) noexcept : p_(p) {}  // NOLINT: from the matched arguments
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /// The argument, borrowed: only where the test found one.
    Borrowed operator*() const noexcept {
        assert(p_);
        return p_;
    }

private:
    PyObject* p_;
};

/// What every signature tells: the function's short name and its parameters.
/// Its defaults are read at the import by the declaration that owns it.
class Parameters {
public:
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    const char* function() const noexcept { return function_; }
    std::size_t required() const noexcept { return required_; }
    std::size_t count() const noexcept { return count_; }
    const Name& operator[](std::size_t i) const noexcept { return params_[i]; }
    /// What parameter i takes when left out (nothing for a required one).
    const Default& fallback(std::size_t i) const noexcept { return sources_[i]; }

    /// Fills the defaults from the declaration, once the constants exist.
    void resolveDefaults() const noexcept;

protected:
    /// `defaults` are filled from `sources` by resolveDefaults().
    Parameters(const char* function, std::size_t required, std::size_t count, const Name* params,
               const Default* sources, Borrowed* defaults) noexcept;

    /// Fills `values` (borrowed, caller-initialised with the defaults) from
    /// the call's arguments; false with a TypeError set.
    bool match(const interp::Arguments& args, Borrowed* values) const;

    /// Refuses an optional parameter without a default that the body takes
    /// as a plain Borrowed (bit i of `optionals`: the body's parameter i is
    /// an Optional): a call leaving it out would hand the body null.
    void checkAbsent(unsigned optionals) noexcept;

private:
    const char* function_;
    std::size_t required_;
    std::size_t count_;
    const Name* params_;
    const Default* sources_;
    Borrowed* defaults_;
};

/// The parameters of a function taking positional-or-keyword arguments,
/// required ones first. Declared at namespace scope; names interned and
/// defaults read at import.
template <std::size_t N>
class Signature final : public Parameters {
public:
    /// `optionals`: which parameters the body takes as an Optional (bit i
    /// for parameter i); a signature without a body takes every one so.
    Signature(const char* function, const Param (&params)[N], unsigned optionals = ~0u) noexcept
        : Signature(function, params, std::make_index_sequence<N>()) {
        checkAbsent(optionals);
    }

    /// The call's arguments in parameter order (borrowed), the defaults where
    /// none was given; nothing, with a TypeError set, on a mismatch.
    Maybe<std::array<Borrowed, N>> parse(const interp::Arguments& args) const {
        // Positional arguments alone, as many as are allowed: what match()
        // gives, read straight from the call without it (and without its
        // stores, which a caller's wide copy of the result would stall on).
        const Py_ssize_t given = args.count();
        const bool kw = args.hasKeywords();
        if (!kw && given == static_cast<Py_ssize_t>(N)) return positional(args, std::make_index_sequence<N>());
        std::array<Borrowed, N> values = defaults_;
        if (!kw && given >= static_cast<Py_ssize_t>(Parameters::required()) && given < static_cast<Py_ssize_t>(N)) {
            for (Py_ssize_t i = 0; i < given; ++i) values[static_cast<std::size_t>(i)] = args[i];
            return values;
        }
        if (!match(args, values.data())) return {};
        return values;
    }

private:
    template <std::size_t... I>
    static std::array<Borrowed, N> positional(const interp::Arguments& args, std::index_sequence<I...>) noexcept {
        return {args[static_cast<Py_ssize_t>(I)]...};
    }

    template <std::size_t... I>
    Signature(const char* function, const Param (&params)[N], std::index_sequence<I...>) noexcept
        : Parameters(function, required(params), N, names_, sources_, defaults_.data()), names_{params[I].name...},
          sources_{params[I].fallback...} {}

    static std::size_t required(const Param (&params)[N]) noexcept {
        std::size_t n = 0;
        while (n < N && !params[n].optional) ++n;
        return n;
    }

    Name names_[N];
    Default sources_[N];
    std::array<Borrowed, N> defaults_{};  // what parse() starts from: filled at import
};

/// What a body's type tells: its number of parameters, and which of them it
/// takes as an Optional.
template <class F>
struct Arity {
    static_assert(detail::kNever<F>, "a body returns modkit::Result and takes one Borrowed (or Optional) per parameter");
    static constexpr std::size_t value = 0;
    static constexpr unsigned optionals(std::size_t) noexcept { return 0; }
};
template <class... A>
struct Arity<Result (*)(A...)> {
    static constexpr std::size_t value = sizeof...(A);
    /// Bit i: parameter `skip + i` is an Optional.
    static constexpr unsigned optionals(std::size_t skip) noexcept {
        constexpr bool isOptional[] = {std::is_same_v<A, Optional>..., false};
        unsigned mask = 0;
        for (std::size_t i = skip; i < sizeof...(A); ++i) mask |= isOptional[i] ? 1u << (i - skip) : 0u;
        return mask;
    }
};

/// "f() takes exactly 2 positional arguments (1 given)" and its forms.
void raiseArgumentCount(const char* function, bool exact, std::size_t required, std::size_t count,
                        Py_ssize_t given);

/// The one-argument calling convention: exactly one positional, no keywords
/// (an empty keyword dict is no keyword). Returns the argument, borrowed.
Borrowed singleArgument(const char* function, const interp::Arguments& args);

}  // namespace modkit
