// Argument matching for Python-level functions, with the interpreter-style
// count and keyword messages every function of both modules shares.
#pragma once

#include <cstddef>

#include "modkit/names.h"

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

/// The parameters of a function taking positional-or-keyword arguments,
/// required ones first. Declared at namespace scope; names interned at import.
template <std::size_t N>
class Signature final : public Parameters {
public:
    template <class... P>
    Signature(const char* function, std::size_t required, P... params) noexcept
        : Parameters(function, required, N, names_), names_{params...} {
        static_assert(sizeof...(P) == N, "one name per parameter");
    }
    Signature(const Signature&) = delete;

    /// Fills `values` (borrowed, caller-initialised with the defaults) from
    /// args/kw; false with a TypeError set.
    bool parse(PyObject* args, PyObject* kw, Borrowed (&values)[N]) const { return match(args, kw, values); }

private:
    Name names_[N];
};

/// "f() takes exactly 2 positional arguments (1 given)" and its forms.
void raiseArgumentCount(const char* function, bool exact, std::size_t required, std::size_t count,
                        Py_ssize_t given);

/// The one-argument calling convention: exactly one positional, no keywords
/// (an empty keyword dict is no keyword). Returns the argument, borrowed.
Borrowed singleArgument(const char* function, PyObject* args, PyObject* kw);

/// The no-argument calling convention.
bool noArguments(const char* function, PyObject* args, PyObject* kw);

}  // namespace modkit
