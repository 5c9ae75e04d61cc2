// Closure records: the variables a closure captured, one record type per
// function that builds closures.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/declare.h"
#include "modkit/result.h"

namespace modkit {

namespace detail {

/// A closure record object: a fixed block of captured references.
struct RecordObject {
    PyObject_HEAD
    PyObject* slots[4];  // owned, null while unset
    // Numbers a body worked out from the variables, kept with them: dropped
    // whenever a variable changes.
    bool derivedKept;
    double derived[4];
};

}  // namespace detail

/// A record type with up to four named variables. Declared at namespace
/// scope; readied at the start of the import. Not published anywhere.
class RecordType final : public Declaration {
public:
    static constexpr std::size_t kMaxFields = 4;

    template <class... F>
    RecordType(const char* typeName, F... fields) noexcept : RecordType(typeName, sizeof...(F)) {
        static_assert(sizeof...(F) <= kMaxFields, "too many captured variables");
        const char* names[] = {fields...};
        for (std::size_t i = 0; i < sizeof...(F); ++i) fields_[i] = names[i];
    }

    /// A new record with every variable unset.
    Ref make() const;

    /// A new record holding `values` (borrowed), in field order.
    Ref makeWith(std::initializer_list<Borrowed> values) const;

    /// Variable `i` of `record`, borrowed; null with NameError "free
    /// variable '...' referenced before assignment in enclosing scope" while
    /// it is unset. A null record reads as one with every variable unset.
    Borrowed field(Borrowed record, std::size_t i) const {
        Borrowed value = record ? reinterpret_cast<detail::RecordObject*>(record)->slots[i] : nullptr;
        if (__builtin_expect(!value, 0)) raiseUnset(i);
        return value;
    }

    /// Sets variable `i`, taking over `value`.
    void write(Borrowed record, std::size_t i, Ref value) const;

    /// The numbers kept with `record` by keepDerived, while its variables
    /// have not changed since; else null.
    static const double* derived(Borrowed record) noexcept {
        const auto* r = reinterpret_cast<const detail::RecordObject*>(record);
        return r && r->derivedKept ? r->derived : nullptr;
    }

    /// Keeps up to four numbers worked out from the variables of `record`.
    static void keepDerived(Borrowed record, std::initializer_list<double> values) noexcept;

private:
    [[gnu::cold]] void raiseUnset(std::size_t i) const;
    friend Ref recordCells(Borrowed record);
    friend class Declaration;
    RecordType(const char* typeName, std::size_t count) noexcept;
    bool prepare();

    const char* typeName_;
    std::size_t count_;
    const char* fields_[kMaxFields] = {};
    PyTypeObject type_{};
};

/// A tuple of new cells, one per variable of `record` (a record of one of
/// our types) holding its current value, an empty cell while it is unset.
Ref recordCells(Borrowed record);

}  // namespace modkit
