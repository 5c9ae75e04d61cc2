// Closure record objects: a fixed block of captured references, GC-tracked.
#include "modkit/record.h"

#include <cassert>
#include <iterator>

#include "modkit/freelist.h"
#include "modkit/interp/objects.h"
#include "modkit/interp/message.h"

namespace modkit {

namespace {

using detail::RecordObject;
static_assert(sizeof(RecordObject::slots) / sizeof(PyObject*) == RecordType::kMaxFields, "a slot per field");

RecordObject* record(PyObject* o) { return reinterpret_cast<RecordObject*>(o); }

FreeList<RecordObject> recycled;  // shared by every record type: all are one size

int recordTraverse(PyObject* o, visitproc visit, void* arg) {
    for (PyObject* slot : record(o)->slots) Py_VISIT(slot);
    return 0;
}

int recordClear(PyObject* o) {
    record(o)->derivedKept = false;
    for (PyObject*& slot : record(o)->slots) clearSlot(slot);
    return 0;
}

void recordDealloc(PyObject* o) {
    untrackDying(o);
    recordClear(o);
    recycled.give(record(o));
}

}  // namespace

RecordType::RecordType(const char* typeName, std::size_t count) noexcept
    : Declaration(Stage::Records, prepareAs<RecordType>), typeName_(typeName), count_(count) {}

bool RecordType::prepare() {
    if (type_.tp_flags & Py_TPFLAGS_READY) return true;
    interp::holdStatic(type_);
    type_.tp_name = typeName_;
    type_.tp_basicsize = sizeof(RecordObject);
    type_.tp_dealloc = recordDealloc;
    type_.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type_.tp_traverse = recordTraverse;
    type_.tp_clear = recordClear;
    return PyType_Ready(&type_) == 0;
}

Ref RecordType::make() const { return makeWith({}); }

Ref RecordType::makeWith(std::initializer_list<Borrowed> values) const {
    RecordObject* r = recycled.take(const_cast<PyTypeObject*>(&type_));
    if (!r) return Ref();
    PyObject** slot = r->slots;
    for (Borrowed v : values) *slot++ = Ref::borrow(v).release();
    while (slot != std::end(r->slots)) *slot++ = nullptr;
    r->derivedKept = false;
    trackNew(reinterpret_cast<PyObject*>(r));
    return Ref::steal(reinterpret_cast<PyObject*>(r));
}

void RecordType::raiseUnset(std::size_t i) const {
    interp::raiseMessage(PyExc_NameError, {"free variable '", fields_[i], "' referenced before assignment in enclosing scope"});
}

void RecordType::write(Borrowed rec, std::size_t i, Ref value) const {
    record(rec)->derivedKept = false;
    replaceSlot(record(rec)->slots[i], std::move(value));
}

void RecordType::keepDerived(Borrowed rec, std::initializer_list<double> values) noexcept {
    assert(values.size() <= kMaxFields);
    RecordObject* r = record(rec);
    double* out = r->derived;
    for (double v : values) *out++ = v;
    r->derivedKept = true;
}

Ref recordCells(Borrowed rec) {
    std::size_t count = 0;
    for (const Declaration* d = declarations(Stage::Records); d; d = d->next()) {
        const auto* r = static_cast<const RecordType*>(d);  // the stage holds record types alone
        if (Py_TYPE(rec) == &r->type_) count = r->count_;
    }
    Ref cells = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
    if (!cells) return cells;
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* cell = PyCell_New(record(rec)->slots[i]);
        if (!cell) return Ref();
        PyTuple_SET_ITEM(cells.get(), static_cast<Py_ssize_t>(i), cell);
    }
    return cells;
}

}  // namespace modkit
