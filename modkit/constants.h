// Constants made once, when the module is imported: interned names (of
// attributes, parameters, globals) and small ints, declared where they are used.
#pragma once

#include "modkit/declare.h"
#include "modkit/interp/ints.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/text.h"
#include "modkit/ref.h"

namespace modkit {

/// A constant object made at import: every instance registers itself, and
/// the import makes them all first. Declare constants at namespace scope,
/// never as function-local statics: those are constructed after the import
/// (and stop the process, saying so).
class Constant : public Declaration {
public:
    /// The object, borrowed: it is kept for the process.
    Borrowed get() const noexcept { return obj_.get(); }

protected:
    Constant() noexcept : Declaration(Stage::Constants, prepareAs<Constant>) {}
    virtual ~Constant() = default;
    virtual PyObject* make() const = 0;

private:
    friend class Declaration;
    bool prepare();
    Kept obj_;
};

/// A fact about one type that holds while the type's version tag stays
/// valid and the same: the interpreter drops the tag whenever the type, its
/// bases, its MRO or its slots change. Remembers the last type it held for.
class TypeFact {
public:
    /// Whether the fact was found to hold for `type` as it is now.
    bool knownFor(PyTypeObject* type) const noexcept {
        return type == type_ && interp::versionTagValid(type) && type->tp_version_tag == tag_;
    }
    /// `type` as it is now has the fact (kept only while its tag is valid).
    void holdsFor(PyTypeObject* type) noexcept {
        if (!interp::versionTagValid(type)) return;
        type_ = type;
        tag_ = type->tp_version_tag;
    }

private:
    PyTypeObject* type_ = nullptr;
    unsigned int tag_ = 0;
};

/// What a type's attribute lookup last found for one name: kept while the
/// type's version tag, which any change to the type or its bases drops, holds.
struct TypeLookupMemo {
    PyTypeObject* type = nullptr;
    unsigned int tag = 0;
    PyObject* value = nullptr;  // borrowed from the type's namespace, may be null
    TypeFact readsQuietly;      // see readsQuietly (modkit/lookup.h)
};

/// An interned string, e.g. an attribute or parameter name.
class Name final : public Constant {
public:
    Name(const char* text) noexcept : text_(text) {}  // NOLINT: converts from literals in tables
    const char* text() const noexcept { return text_; }
    /// The lookup memo of this name (see modkit/lookup.h).
    TypeLookupMemo& memo() const noexcept { return memo_; }

private:
    PyObject* make() const override { return interp::internedText(text_); }
    const char* text_;
    mutable TypeLookupMemo memo_;
};

/// A Python int constant.
class IntConstant final : public Constant {
public:
    explicit IntConstant(long value) noexcept : value_(value) {}

private:
    PyObject* make() const override { return interp::integer(value_); }
    long value_;
};

/// A Python float constant.
class FloatConstant final : public Constant {
public:
    explicit FloatConstant(double value) noexcept : value_(value) {}

private:
    PyObject* make() const override { return PyFloat_FromDouble(value_); }
    double value_;
};

/// The names of a call's keyword arguments, in order: a tuple of interned
/// strs (e.g. KeywordNames kWin{"win"} for f(x, win=None)).
class KeywordNames final : public Constant {
public:
    explicit KeywordNames(const char* name) noexcept : name_(name) {}

private:
    PyObject* make() const override {
        Ref name = Ref::steal(interp::internedText(name_));
        return name ? PyTuple_Pack(1, name.get()) : nullptr;
    }
    const char* name_;
};

}  // namespace modkit
