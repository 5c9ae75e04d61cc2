// The bindable function object type.
#include "modkit/function.h"

#include <structmember.h>

#include "modkit/keywords.h"
#include "modkit/module.h"
#include "modkit/stack.h"

namespace modkit {

struct FunctionObject {
    PyObject_HEAD
    const FunctionKind* kind;
    PyObject* closure;  // owned, may be null
    PyObject* dict;     // owned, made on first use
};

/// The type's slots; a friend of FunctionKind.
struct FunctionAccess {
    static FunctionObject* self(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

    static PyObject* call(PyObject* o, PyObject* args, PyObject* kw) {
        if (!stackRoom()) return nullptr;
        const FunctionKind& kind = *self(o)->kind;
        if (kind.form_ == CallForm::SingleArgument) {
            if (!singleArgument(kind.params_.function(), args, kw)) return nullptr;
            kw = nullptr;
        }
        KeywordHold hold;  // the body's arguments are borrowed from kw
        PyObject* keywords = hold.take(kw);
        if (kw && !keywords) return nullptr;
        return kind.body_(self(o)->closure, args, keywords);
    }

    /// Binds like a Python function: an unbound method from the class, a bound one from an instance.
    static PyObject* bind(PyObject* o, PyObject* obj, PyObject* type) {
        return PyMethod_New(o, obj == Py_None ? nullptr : obj, type);
    }

    static int traverse(PyObject* o, visitproc visit, void* arg) {
        Py_VISIT(self(o)->closure);
        Py_VISIT(self(o)->dict);
        return 0;
    }

    static int clear(PyObject* o) {
        Py_CLEAR(self(o)->closure);
        Py_CLEAR(self(o)->dict);
        return 0;
    }

    static void dealloc(PyObject* o) {
        PyObject_GC_UnTrack(o);
        clear(o);
        PyObject_GC_Del(o);
    }

    static PyObject* repr(PyObject* o) {
        return PyString_FromFormat("<function %s at %p>", self(o)->kind->qualnameText_, static_cast<void*>(o));
    }

    static PyObject* string(PyObject* p) { return Ref::borrow(p).release(); }
    static PyObject* name(PyObject* o, void*) { return string(self(o)->kind->name_); }
    static PyObject* qualname(PyObject* o, void*) { return string(self(o)->kind->qualname_); }
    static PyObject* doc(PyObject* o, void*) { return string(self(o)->kind->doc_); }
    static PyObject* code(PyObject* o, void*) { return string(self(o)->kind->code_); }
    static PyObject* module(PyObject*, void*) { return string(moduleNameObject()); }
};

namespace {

PyGetSetDef functionGetset[] = {
    {const_cast<char*>("__name__"), FunctionAccess::name, nullptr, nullptr, nullptr},
    {const_cast<char*>("__qualname__"), FunctionAccess::qualname, nullptr, nullptr, nullptr},
    {const_cast<char*>("__module__"), FunctionAccess::module, nullptr, nullptr, nullptr},
    {const_cast<char*>("__doc__"), FunctionAccess::doc, nullptr, nullptr, nullptr},
    {const_cast<char*>("__code__"), FunctionAccess::code, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_name"), FunctionAccess::name, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_doc"), FunctionAccess::doc, nullptr, nullptr, nullptr},
    {const_cast<char*>("func_code"), FunctionAccess::code, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject functionType = [] {
    PyTypeObject t{};
    t.ob_refcnt = 1;  // static type: never freed
    t.tp_name = "function";
    t.tp_basicsize = sizeof(FunctionObject);
    t.tp_dealloc = FunctionAccess::dealloc;
    t.tp_repr = FunctionAccess::repr;
    t.tp_call = FunctionAccess::call;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_setattro = PyObject_GenericSetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t.tp_traverse = FunctionAccess::traverse;
    t.tp_clear = FunctionAccess::clear;
    t.tp_getset = functionGetset;
    t.tp_descr_get = FunctionAccess::bind;
    t.tp_dictoffset = offsetof(FunctionObject, dict);
    return t;
}();

FunctionKind*& kindsHead() noexcept {
    static FunctionKind* head = nullptr;
    return head;
}

/// A code object that carries only what introspection asks for: the parameters.
PyObject* makeCode(const Parameters& params, Borrowed name) {
    Ref varnames = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(params.count())));
    if (!varnames) return nullptr;
    for (std::size_t i = 0; i < params.count(); ++i) {
        PyTuple_SET_ITEM(varnames.get(), static_cast<Py_ssize_t>(i), Ref::borrow(params[i].get()).release());
    }
    Ref empty = Ref::steal(PyString_FromString(""));
    Ref none = Ref::steal(PyTuple_New(0));
    Ref file = Ref::steal(PyString_FromString(moduleInfo().source));
    if (!empty || !none || !file) return nullptr;
    const int argc = static_cast<int>(params.count());
    return reinterpret_cast<PyObject*>(PyCode_New(argc, argc, 0, CO_OPTIMIZED | CO_NEWLOCALS, empty.get(),
                                                  none.get(), none.get(), varnames.get(), none.get(), none.get(),
                                                  file.get(), name, 1, empty.get()));
}

}  // namespace

FunctionKind::FunctionKind(const char* qualname, const char* doc, const Parameters& params, Body body,
                           CallForm form) noexcept
    : qualnameText_(qualname), docText_(doc), params_(params), body_(body), form_(form), next_(kindsHead()) {
    kindsHead() = this;
}

bool FunctionKind::prepare() {
    if (code_) return true;  // made by an earlier import attempt
    name_ = PyString_InternFromString(params_.function());
    qualname_ = PyString_FromString(qualnameText_);
    doc_ = docText_ ? PyString_FromString(docText_) : Ref::borrow(Py_None).release();
    if (!name_ || !qualname_ || !doc_) return false;
    code_ = makeCode(params_, name_);
    return code_ != nullptr;
}

Ref FunctionKind::make(Borrowed closure) const {
    FunctionObject* f = PyObject_GC_New(FunctionObject, &functionType);
    if (!f) return Ref();
    f->kind = this;
    f->closure = Ref::borrow(closure).release();
    f->dict = nullptr;
    PyObject_GC_Track(f);
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

Borrowed FunctionKind::closureOf(Borrowed f) const noexcept {
    if (Py_TYPE(f) != &functionType) return nullptr;
    const FunctionObject* object = FunctionAccess::self(f);
    return object->kind == this ? object->closure : nullptr;
}

bool prepareFunctions() {
    if (PyType_Ready(&functionType) < 0) return false;
    for (FunctionKind* k = kindsHead(); k; k = k->next_) {
        if (!k->prepare()) return false;
    }
    return true;
}

}  // namespace modkit
