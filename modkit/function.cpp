// The bindable function object type.
#include "modkit/function.h"

#include <algorithm>

#include "modkit/freelist.h"

#include "modkit/interp/frames.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/text.h"
#include "modkit/keywords.h"
#include "modkit/state.h"
#include "modkit/enter.h"

namespace modkit {

struct FunctionObject {
    // The head first, as detail::FunctionHead lays it out.
    PyObject_HEAD
    interp::ObjectEntry call;
    const FunctionKind* kind;
    PyObject* closure;   // owned, may be null; kept for the object's life (see clear)
    PyObject* dict;      // owned, made on first use
    PyObject* name;      // owned; null: the kind's
    PyObject* qualname;  // owned; null: the kind's
    PyObject* doc;       // owned; null: the kind's
    PyObject* module;    // owned; null: the module's dotted name
    PyObject* annotations;  // owned, made on first use
    PyObject* defaults;  // owned; null: None
    PyObject* kwdefaults;  // owned; null: None
    PyObject* weakrefs;  // the interpreter's list of weak references to the object
};

static FreeList<FunctionObject> recycledFunctions;  // see freelist.h

/// The type's slots; a friend of FunctionKind.
struct FunctionAccess {
    static FunctionObject* self(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

    static PyObject* call(PyObject* o, const interp::Arguments& args) {
        if (!mayEnter()) return nullptr;
        const FunctionKind& kind = *self(o)->kind;
        if (kind.form_ == CallForm::SingleArgument && !singleArgument(kind.params_.function(), args)) return nullptr;
        PyObject* closure = self(o)->closure;
        // With a keyword dict the body's arguments may be borrowed from it
        // (the single-argument form has checked that it is empty).
        if (PyObject* kw = args.heldDict()) {
            return withHeldKeywords(kw, [&](PyObject* keywords) { return kind.entryPoint_(closure, args.withDict(keywords)); });
        }
        return kind.entryPoint_(closure, args);
    }

    /// Binds like a Python function: a bound method from an instance; from
    /// the class, what the interpreter's functions give there.
    static PyObject* bind(PyObject* o, PyObject* obj, PyObject* type) { return interp::bindFunction(o, obj, type); }

    static int traverse(PyObject* o, visitproc visit, void* arg) {
        FunctionObject* f = self(o);
        Py_VISIT(f->closure);
        Py_VISIT(f->dict);
        Py_VISIT(f->name);
        Py_VISIT(f->qualname);
        Py_VISIT(f->doc);
        Py_VISIT(f->module);
        Py_VISIT(f->annotations);
        Py_VISIT(f->defaults);
        Py_VISIT(f->kwdefaults);
        return 0;
    }

    /// The closure record stays: it is collected with the function and clears
    /// its own variables, which breaks any cycle through it. A function kept
    /// alive past the collection (by a tracer, say) then finds its variables
    /// unset and raises NameError, as a function with cleared cells does.
    static int clear(PyObject* o) {
        FunctionObject* f = self(o);
        clearSlot(f->dict);
        clearSlot(f->name);
        clearSlot(f->qualname);
        clearSlot(f->doc);
        clearSlot(f->module);
        clearSlot(f->annotations);
        clearSlot(f->defaults);
        clearSlot(f->kwdefaults);
        return 0;
    }

    static void dealloc(PyObject* o) {
        untrackDying(o);
        if (self(o)->weakrefs) PyObject_ClearWeakRefs(o);
        clear(o);
        clearSlot(self(o)->closure);
        recycledFunctions.give(self(o));
    }

    static PyObject* repr(PyObject* o) {
        return interp::textFormat("<function %s at %p>", self(o)->kind->qualnameText_, static_cast<void*>(o));
    }

    static PyObject* either(PyObject* own, PyObject* fallback) { return Ref::borrow(own ? own : fallback).release(); }

    /// A string-only attribute; deleting it is refused with the same message.
    static int setString(PyObject*& slot, PyObject* value, const char* message) {
        if (!value || !interp::isText(value)) {
            PyErr_SetString(PyExc_TypeError, message);
            return -1;
        }
        replaceSlot(slot, Ref::borrow(value));
        return 0;
    }

    static PyObject* name(PyObject* o, void*) { return either(self(o)->name, self(o)->kind->name_); }
    static int setName(PyObject* o, PyObject* value, void*) {
        return setString(self(o)->name, value, "__name__ must be set to a string object");
    }
    static PyObject* qualname(PyObject* o, void*) { return either(self(o)->qualname, self(o)->kind->qualname_); }
    static int setQualname(PyObject* o, PyObject* value, void*) {
        return setString(self(o)->qualname, value, "__qualname__ must be set to a string object");
    }

    // __doc__ and __module__ take anything; deleting either leaves None.
    static PyObject* doc(PyObject* o, void*) { return either(self(o)->doc, self(o)->kind->doc_); }
    static int setDoc(PyObject* o, PyObject* value, void*) {
        const Borrowed given = value ? value : Py_None;
        replaceSlot(self(o)->doc, Ref::borrow(given));
        return 0;
    }
    static PyObject* module(PyObject* o, void*) { return either(self(o)->module, moduleNameObject()); }
    static int setModule(PyObject* o, PyObject* value, void*) {
        const Borrowed given = value ? value : Py_None;
        replaceSlot(self(o)->module, Ref::borrow(given));
        return 0;
    }

    static PyObject* dict(PyObject* o, void*) { return interp::dictAttribute(o, self(o)->dict); }
    static int setDict(PyObject* o, PyObject* value, void*) { return interp::setDictAttribute(o, self(o)->dict, value); }

    static PyObject* globals(PyObject*, void*) { return either(moduleDict(), Py_None); }
    static int setReadonly(PyObject*, PyObject*, void*) {
        PyErr_SetString(interp::readonlyAttributeError(), "readonly attribute");
        return -1;
    }

    // Written and read back as on a function, None at first (no kind's
    // parameter is optional). The body matches its arguments by its own
    // signature: defaults written here change what introspection sees, not
    // what a call takes.
    static PyObject* defaults(PyObject* o, void*) { return either(self(o)->defaults, Py_None); }
    static int setDefaults(PyObject* o, PyObject* value, void*) {
        if (value == Py_None) value = nullptr;
        if (value && !PyTuple_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
            return -1;
        }
        replaceSlot(self(o)->defaults, Ref::borrow(value));
        return 0;
    }
    static PyObject* code(PyObject* o, void*) { return either(self(o)->kind->code_, nullptr); }
    static PyObject* kwdefaults(PyObject* o, void*) { return either(self(o)->kwdefaults, Py_None); }
    static int setKwdefaults(PyObject* o, PyObject* value, void*) {
        if (value == Py_None) value = nullptr;
        if (value && !PyDict_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
            return -1;
        }
        replaceSlot(self(o)->kwdefaults, Ref::borrow(value));
        return 0;
    }

    /// The captured values, each in a cell of its own; None for a method.
    static PyObject* closure(PyObject* o, void*) {
        Borrowed record = self(o)->closure;
        return record ? recordCells(record).release() : none().release();
    }

    static PyObject* annotations(PyObject* o, void*) {
        FunctionObject* f = self(o);
        if (!f->annotations) f->annotations = PyDict_New();
        return Ref::borrow(f->annotations).release();
    }
    static int setAnnotations(PyObject* o, PyObject* value, void*) {
        if (value == Py_None) value = nullptr;  // as a function takes it: none, made afresh on the next read
        if (value && !PyDict_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
            return -1;
        }
        replaceSlot(self(o)->annotations, Ref::borrow(value));
        return 0;
    }

    /// Pickled (and copied) by reference, as the picklers treat a function: a
    /// string result names the global the object is saved as (by its name on
    /// Python 2, by its qualified name on 3), so pickling fails as it does for
    /// a nested function, while copy and deepcopy give the object itself.
    static PyObject* reduce(PyObject* o, PyObject*) {
        Ref current = Ref::steal(interp::kPickleByQualifiedName ? qualname(o, nullptr) : name(o, nullptr));
        if (interp::isExactText(current)) return current.release();
        const char* utf8 = interp::utf8(current);
        return utf8 ? interp::text(utf8) : nullptr;
    }
    static PyObject* reduceEx(PyObject* o, PyObject* args) {
        int protocol = 0;
        if (!PyArg_ParseTuple(args, "|i:__reduce_ex__", &protocol)) return nullptr;
        return reduce(o, nullptr);
    }
};

namespace {

char* text(const char* s) { return const_cast<char*>(s); }

// The attributes of every interpreter's functions first, then Python 2's
// func_* aliases and Python 3's additions; each interpreter's table ends
// where its own entries do.
PyGetSetDef functionGetset[] = {
    {text("__name__"), FunctionAccess::name, FunctionAccess::setName, nullptr, nullptr},
    {text("__qualname__"), FunctionAccess::qualname, FunctionAccess::setQualname, nullptr, nullptr},
    {text("__module__"), FunctionAccess::module, FunctionAccess::setModule, nullptr, nullptr},
    {text("__doc__"), FunctionAccess::doc, FunctionAccess::setDoc, nullptr, nullptr},
    {text("__dict__"), FunctionAccess::dict, FunctionAccess::setDict, nullptr, nullptr},
    {text("__globals__"), FunctionAccess::globals, FunctionAccess::setReadonly, nullptr, nullptr},
    {text("__defaults__"), FunctionAccess::defaults, FunctionAccess::setDefaults, nullptr, nullptr},
    {text("__code__"), FunctionAccess::code, nullptr, nullptr, nullptr},
    {text("__closure__"), FunctionAccess::closure, FunctionAccess::setReadonly, nullptr, nullptr},
    {text("func_name"), FunctionAccess::name, FunctionAccess::setName, nullptr, nullptr},
    {text("func_doc"), FunctionAccess::doc, FunctionAccess::setDoc, nullptr, nullptr},
    {text("func_dict"), FunctionAccess::dict, FunctionAccess::setDict, nullptr, nullptr},
    {text("func_globals"), FunctionAccess::globals, FunctionAccess::setReadonly, nullptr, nullptr},
    {text("func_defaults"), FunctionAccess::defaults, FunctionAccess::setDefaults, nullptr, nullptr},
    {text("func_code"), FunctionAccess::code, nullptr, nullptr, nullptr},
    {text("func_closure"), FunctionAccess::closure, FunctionAccess::setReadonly, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {text("__kwdefaults__"), FunctionAccess::kwdefaults, FunctionAccess::setKwdefaults, nullptr, nullptr},
    {text("__annotations__"), FunctionAccess::annotations, FunctionAccess::setAnnotations, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

/// Python 3's table: the shared entries, then its own additions in place of the aliases.
PyGetSetDef* getsetTable() {
    if (interp::kFunctionAliases) return functionGetset;
    constexpr std::size_t shared = 9, aliases = 8;
    static PyGetSetDef table[shared + 3];
    std::copy(functionGetset, functionGetset + shared, table);
    std::copy(functionGetset + shared + aliases, functionGetset + shared + aliases + 3, table + shared);
    return table;
}

PyMethodDef functionMethods[] = {
    {"__reduce__", FunctionAccess::reduce, METH_NOARGS, "helper for pickle"},
    {"__reduce_ex__", FunctionAccess::reduceEx, METH_VARARGS, "helper for pickle"},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject makeFunctionType() {
    PyTypeObject t{};
    interp::holdStatic(t);
    t.tp_name = "function";
    t.tp_basicsize = sizeof(FunctionObject);
    t.tp_dealloc = FunctionAccess::dealloc;
    t.tp_repr = FunctionAccess::repr;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_setattro = PyObject_GenericSetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    interp::setObjectCalls<FunctionAccess::call>(t, offsetof(FunctionObject, call));  // after the flags: it adds its own
    t.tp_traverse = FunctionAccess::traverse;
    t.tp_clear = FunctionAccess::clear;
    t.tp_methods = functionMethods;
    t.tp_getset = getsetTable();
    t.tp_descr_get = FunctionAccess::bind;
    t.tp_dictoffset = offsetof(FunctionObject, dict);
    t.tp_weaklistoffset = offsetof(FunctionObject, weakrefs);
    return t;
}

}  // namespace

namespace detail {
PyTypeObject functionType = makeFunctionType();
}  // namespace detail

namespace {

/// The function type, readied with the function kinds at the start of the import.
class FunctionType final : public Declaration {
public:
    FunctionType() noexcept : Declaration(Stage::Kinds, prepareAs<FunctionType>) {}

private:
    friend class Declaration;
    bool prepare() { return PyType_Ready(&detail::functionType) == 0; }
};
FunctionType functionTypeDeclaration;

}  // namespace

static_assert(offsetof(FunctionObject, call) == offsetof(detail::FunctionHead, call) &&
                  offsetof(FunctionObject, kind) == offsetof(detail::FunctionHead, kind) &&
                  offsetof(FunctionObject, closure) == offsetof(detail::FunctionHead, closure),
              "the head the identity checks read");

namespace {

/// A code object that carries only what introspection asks for: the
/// function's name and parameters (taken by position only in the
/// single-argument form, which refuses keywords).
Ref makeCode(const Parameters& params, Borrowed name, CallForm form) {
    Ref varnames = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(params.count())));
    if (!varnames) return Ref();
    for (std::size_t i = 0; i < params.count(); ++i) {
        const Borrowed param = params[i].get();
        PyTuple_SET_ITEM(varnames.get(), static_cast<Py_ssize_t>(i), Ref::borrow(param).release());
    }
    return Ref::steal(interp::signatureCode(moduleInfo().source, name, varnames, form == CallForm::SingleArgument));
}

}  // namespace

FunctionKind::FunctionKind(const char* qualname, const char* doc, const Parameters& params,
                           KindEntryPoint entryPoint, CallForm form) noexcept
    : Declaration(Stage::Kinds, prepareAs<FunctionKind>), qualnameText_(qualname), docText_(doc), params_(params), entryPoint_(entryPoint),
      form_(form), entry_(qualname) {}

bool FunctionKind::prepare() {
    params_.resolveDefaults();
    if (code_) return true;  // made by an earlier import attempt
    name_.keep(Ref::steal(interp::internedText(params_.function())));
    qualname_.keep(Ref::steal(interp::text(qualnameText_)));
    doc_.keep(docText_ ? Ref::steal(interp::text(docText_)) : none());
    if (!name_ || !qualname_ || !doc_) return false;
    code_.keep(makeCode(params_, name_, form_));
    return static_cast<bool>(code_);
}

Ref FunctionKind::make(Ref closure) const {
    FunctionObject* f = recycledFunctions.take(&detail::functionType);
    if (!f) return Ref();
    interp::setObjectEntry<FunctionAccess::call>(f->call);
    f->kind = this;
    f->closure = closure.release();
    f->dict = f->name = f->qualname = f->doc = f->module = f->annotations = f->weakrefs = nullptr;
    f->defaults = f->kwdefaults = nullptr;
    trackNew(reinterpret_cast<PyObject*>(f));
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

}  // namespace modkit
