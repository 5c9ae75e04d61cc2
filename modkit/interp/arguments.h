// A call's arguments as our entry points receive them, and the entry points
// themselves. Python 3 hands a function the caller's stack and a tuple of
// keyword names (fast call, vectorcall): no argument tuple and no keyword
// dict are made for the call. Python 2 hands it a tuple and a dict.
#pragma once

#include <cstddef>

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// The positional arguments in order, then the keywords: on Python 3 their
/// names in a tuple and their values after the positional ones, on Python 2
/// a dict. Everything is borrowed for the length of the call.
class Arguments {
public:
#if PY_MAJOR_VERSION >= 3
    Arguments(PyObject* const* items, Py_ssize_t count, PyObject* kwnames) noexcept
        : items_(items), count_(count), names_(kwnames) {}

    Py_ssize_t keywordCount() const noexcept { return names_ ? PyTuple_GET_SIZE(names_) : 0; }
    bool hasKeywords() const noexcept { return keywordCount() != 0; }

    /// The keyword dict whose values must be held while the call borrows
    /// them: none here, as the caller owns its stack until the call returns.
    PyObject* heldDict() const noexcept { return nullptr; }
    /// Never called, as heldDict() is null: these very arguments.
    Arguments withDict(PyObject*) const noexcept { return *this; }

    /// The next keyword name in the caller's order (false past the last).
    bool nextName(Py_ssize_t& pos, PyObject*& key) const noexcept {
        if (pos >= keywordCount()) return false;
        key = PyTuple_GET_ITEM(names_, pos++);
        return true;
    }
#else
    /// From an argument tuple (never null here) and a keyword dict (may be null).
    Arguments(PyObject* tuple, PyObject* kw) noexcept
        : items_(&PyTuple_GET_ITEM(tuple, 0)), count_(PyTuple_GET_SIZE(tuple)), kw_(kw) {}

    Py_ssize_t keywordCount() const noexcept { return kw_ ? PyDict_Size(kw_) : 0; }
    /// Whether there is a dict, empty or not.
    bool hasKeywords() const noexcept { return kw_ != nullptr; }

    /// The caller's dict: its values are borrowed, so held for the call (see keywords.h).
    PyObject* heldDict() const noexcept { return kw_; }

    /// The same positional arguments with `kw`, the dict the hold gave, in place of the caller's.
    Arguments withDict(PyObject* kw) const noexcept {
        Arguments a = *this;
        a.kw_ = kw;
        return a;
    }

    /// The next keyword name in the dict's order (false past the last).
    bool nextName(Py_ssize_t& pos, PyObject*& key) const noexcept {
        PyObject* value;
        return kw_ && PyDict_Next(kw_, &pos, &key, &value);
    }
#endif

    Py_ssize_t count() const noexcept { return count_; }
    PyObject* operator[](Py_ssize_t i) const noexcept { return items_[i]; }

    /// The value given for the interned parameter name `param`, borrowed, or
    /// null. Matched as a dict lookup matches: identity, then an exact str by
    /// value, then another key by its hash and its own comparison, a failing
    /// comparison matching nothing (its error cleared).
    PyObject* keyword(PyObject* param) const noexcept;

private:
    PyObject* const* items_;
    Py_ssize_t count_;
#if PY_MAJOR_VERSION >= 3
    PyObject* names_;
#else
    PyObject* kw_;
#endif
};

/// The method-table flags of a function taking positional and keyword arguments.
#if PY_MAJOR_VERSION >= 3
inline constexpr int kArgumentsFlags = METH_FASTCALL | METH_KEYWORDS;
#else
inline constexpr int kArgumentsFlags = METH_VARARGS | METH_KEYWORDS;
#endif

/// What a module-level function's entry point runs.
using FunctionRun = PyObject* (*)(const Arguments&);

/// What a function object's call runs: the object and its arguments.
using ObjectRun = PyObject* (*)(PyObject* self, const Arguments&);

namespace detail {

#if PY_MAJOR_VERSION >= 3
template <FunctionRun Run>
PyObject* functionEntry(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* kwnames) noexcept {
    return Run(Arguments(args, count, kwnames));
}
#else
template <FunctionRun Run>
PyObject* functionEntry(PyObject*, PyObject* args, PyObject* kw) noexcept {
    if (!args) return nullptr;  // no tuple: the interpreter could not make it, and its MemoryError is set
    return Run(Arguments(args, kw));
}
#endif

}  // namespace detail

/// The method-table slot of a function whose entry point runs `Run`, to go
/// with kArgumentsFlags.
template <FunctionRun Run>
PyCFunction functionSlot() noexcept {
    // Through void(*)(): the table's slot type is the plain two-argument form.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(detail::functionEntry<Run>));
}

/// What an object of a callable type of ours keeps for its calls: on Python 3
/// its vectorcall entry, set by setObjectEntry; nothing is read on Python 2.
#if PY_MAJOR_VERSION >= 3
using ObjectEntry = vectorcallfunc;
#else
using ObjectEntry = void*;
#endif

namespace detail {

#if PY_MAJOR_VERSION >= 3
template <ObjectRun Run>
PyObject* objectEntry(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) noexcept {
    // The recursion level the interpreter counts for a call through tp_call,
    // and for its built-in functions' fast calls: a call counts as one level
    // however it reaches the object.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* result = Run(self, Arguments(args, PyVectorcall_NARGS(nargsf), kwnames));
    Py_LeaveRecursiveCall();
    return result;
}
#else
template <ObjectRun Run>
PyObject* objectEntry(PyObject* self, PyObject* args, PyObject* kw) noexcept {
    if (!args) return nullptr;
    return Run(self, Arguments(args, kw));
}
#endif

}  // namespace detail

/// Makes `type`'s objects callable through `Run`: on Python 3 by vectorcall
/// from the entry each object keeps at `entryOffset` (and, as the
/// interpreter's functions are, called unbound with self first when looked
/// up as a method), on Python 2 through tp_call.
template <ObjectRun Run>
void setObjectCalls(PyTypeObject& type, std::size_t entryOffset) noexcept {
#if PY_MAJOR_VERSION >= 3
    type.tp_vectorcall_offset = static_cast<Py_ssize_t>(entryOffset);
    type.tp_call = PyVectorcall_Call;
    type.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
#else
    static_cast<void>(entryOffset);
    type.tp_call = detail::objectEntry<Run>;
#endif
}

/// Sets a new object's entry, for a type made callable by setObjectCalls<Run>.
template <ObjectRun Run>
void setObjectEntry(ObjectEntry& entry) noexcept {
#if PY_MAJOR_VERSION >= 3
    entry = detail::objectEntry<Run>;
#else
    entry = nullptr;
#endif
}

}  // namespace interp
}  // namespace modkit
