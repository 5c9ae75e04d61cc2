// The vector families of 2, 3 and 4 float32 components: LVecBase<N>f and, for 2 and 3, its
// subclasses LVector<N>f (also bound as Vec2) and LPoint<N>f, with the engine's arithmetic,
// indexing, comparisons and text.
#include "host/panda3d/vec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/common/pytype.h"
#include "host/panda3d/float32.h"
#include "host/panda3d/vec_text.h"

namespace host::panda {
namespace {

// The values index Family::types, and only `base` is used when N is 4.
enum Kind { base = 0, vector = 1, point = 2 };

/// The class name without its module.
const char* shortName(PyTypeObject* t) noexcept {
    // "panda3d.core.LVector3f" gives "LVector3f". A class written in Python has no dot in tp_name
    // and keeps the whole name.
    const char* dot = std::strrchr(t->tp_name, '.');
    return dot ? dot + 1 : t->tp_name;
}

/// Reads a number as float32; false with an error set (the interpreter's) when it is none.
bool toFloat(Borrowed o, float& out) {
    double d = PyFloat_AsDouble(o);
    // -1.0 is both a legal value and the error return, so the pending exception tells them apart.
    if (d == -1.0 && PyErr_Occurred()) return false;
    out = toFloat32(d);
    return true;
}

/// Whether `o` is a number the arithmetic takes as a scalar (never a sequence).
bool isScalar(Borrowed o) noexcept { return !PySequence_Check(o) && floatConvertible(o); }

// Everything for one component count. The slot tables are static per N and shared by its kinds, so
// the functions look at the object to learn which kind they serve. fillSlots must run before
// readyOne, and both before any object is made.
template <int N>
struct Family {
    struct Object {
        PyObject_HEAD
        float v[N];
    };
    using Values = float[N];
    static constexpr int kinds = N == 4 ? 1 : 3;
    inline static PyTypeObject types[3]{};
    inline static PyNumberMethods number{};
    inline static PySequenceMethods sequence{};
    // One entry more than there are components: the last stays zero and ends the table.
    inline static PyGetSetDef getset[N + 1]{};

    static PyTypeObject& typeOf(Kind k) noexcept { return types[k]; }
    // An unchecked cast: the caller must know that `o` belongs to this family, through check or
    // because the interpreter chose the slot by its type.
    static float* values(Borrowed o) noexcept { return reinterpret_cast<Object*>(o)->v; }
    static bool check(Borrowed o) noexcept { return PyObject_TypeCheck(o, &types[base]); }
    // An instance of a Python subclass reports the native kind it derives from. The test of
    // `kinds` keeps the unused vector and point entries of the 4-component family out of the type
    // checks.
    static Kind kindOf(Borrowed o) noexcept {
        if (kinds > 1 && PyObject_TypeCheck(o, &types[vector])) return vector;
        if (kinds > 1 && PyObject_TypeCheck(o, &types[point])) return point;
        return base;
    }
    static Ref make(Kind k) noexcept {
        PyTypeObject& t = types[k];
        // Allocates directly, without tp_new or tp_init, so the components start at zero. Since
        // the type comes from the kind, arithmetic on a Python subclass gives the native class,
        // not the subclass.
        return Ref::steal(t.tp_alloc(&t, 0));
    }
    static Ref make(Kind k, const float* v) noexcept {
        Ref r = make(k);
        if (r) std::memcpy(values(r.get()), v, sizeof(Values));
        return r;
    }

    // ---- operands

    enum class Operand { Vec, Tuple, Scalar, Other, Error };

    /// Reads a vector, an N-tuple of numbers or a scalar (broadcast) into `out`.
    static Operand operand(Borrowed o, float* out, bool scalars) {
        // Error means that a Python exception is set; Other means that none is, and the caller
        // decides what to say. `out` may be partly written after Error, as for (1, "a", 3), where
        // only the first number has been stored.
        if (check(o)) {
            std::memcpy(out, values(o), sizeof(Values));
            return Operand::Vec;
        }
        if (PyTuple_Check(o)) {
            if (PyTuple_GET_SIZE(o) != N) return Operand::Other;
            for (int i = 0; i < N; ++i)
                if (!toFloat(PyTuple_GET_ITEM(o, i), out[i])) return Operand::Error;
            return Operand::Tuple;
        }
        // Sequences are not scalars, so a list ends here as Other even if it holds N numbers.
        if (!scalars || !isScalar(o)) return Operand::Other;
        float s;
        if (!toFloat(o, s)) return Operand::Error;
        for (int i = 0; i < N; ++i) out[i] = s;
        return Operand::Scalar;
    }

    /// The result type of a ± b: a point moved by a vector stays a point, the difference of two
    /// points is a vector, the sum of two points and anything with a plain base is a base.
    static Kind sumKind(Kind a, Kind b, bool subtract) noexcept {
        if (a == base || b == base) return base;
        if (a == vector && b == vector) return vector;
        if (a == point && b == point) return subtract ? vector : base;
        // One is a point and the other a vector by now. Vector minus point is a plain base; point
        // plus or minus vector, and vector plus point, are points.
        return subtract && a == vector ? base : point;
    }

    template <class Op>
    static PyObject* sum(PyObject* a, PyObject* b, bool subtract, Op op) {
        // The interpreter also calls this slot when only the right operand is a vector. Those
        // calls, such as (1, 2, 3) + v, are declined.
        if (!check(a)) return notImplemented().release();
        Values y;
        Operand kind = operand(b, y, true);
        if (kind == Operand::Error) return nullptr;
        if (kind == Operand::Other) return notImplemented().release();
        // With a tuple taken as a's own kind, a point plus (1, 2, 3) is a point plus a point and
        // gives a base, while a point minus (1, 2, 3) gives a vector.
        Kind ka = kindOf(a);
        // A tuple stands for a vector of a's own kind; a scalar keeps a's kind.
        Kind r = kind == Operand::Scalar ? ka : sumKind(ka, kind == Operand::Vec ? kindOf(b) : ka, subtract);
        Values out;
        for (int i = 0; i < N; ++i) out[i] = op(values(a)[i], y[i]);
        return make(r, out).release();
    }
    static float plus(float x, float y) { return x + y; }
    static float minus(float x, float y) { return x - y; }
    static PyObject* add(PyObject* a, PyObject* b) { return sum(a, b, false, plus); }
    static PyObject* subtract(PyObject* a, PyObject* b) { return sum(a, b, true, minus); }

    /// v op s for a scalar s; NotImplemented for anything else.
    template <class Op>
    static PyObject* scaled(Borrowed v, Borrowed s, Op op) {
        if (!isScalar(s) || check(s)) return notImplemented().release();
        float f;
        if (!toFloat(s, f)) return nullptr;
        Values out;
        for (int i = 0; i < N; ++i) out[i] = op(values(v)[i], f);
        return make(kindOf(v), out).release();
    }
    static float times(float x, float y) { return x * y; }
    // Division multiplies by the float32 reciprocal, as the engine divides.
    static float over(float x, float y) { return x * (1.0f / y); }
    // Divides directly, unlike `over`, and rounds towards minus infinity: -3 over 2 gives -2.
    static float floorOver(float x, float y) { return std::floor(x / y); }
    // The power is worked out in double and narrowed once at the end.
    static float power(float x, float y) { return toFloat32(std::pow(double(x), double(y))); }

    static PyObject* multiply(PyObject* a, PyObject* b) {
        // The slot gets the operands in written order, so 2 * v arrives with the vector in `b`.
        // That form is accepted only if engine::reflectedScalarProduct is set, and then the two
        // are swapped for `scaled`. Two vectors take the first branch, where `scaled` declines
        // them.
        if (check(a)) return scaled(a, b, times);
        if (engine::reflectedScalarProduct && check(b)) return scaled(b, a, times);
        return notImplemented().release();
    }
    static PyObject* divide(PyObject* a, PyObject* b) {
        return check(a) ? scaled(a, b, over) : notImplemented().release();
    }
    static PyObject* floorDivide(PyObject* a, PyObject* b) {
        return check(a) ? scaled(a, b, floorOver) : notImplemented().release();
    }
    static PyObject* pow(PyObject* a, PyObject* b, PyObject* modulo) {
        // A plain v ** s passes None as the modulus; the three-argument pow() is declined.
        if (modulo != Py_None || !check(a)) return notImplemented().release();
        return scaled(a, b, power);
    }

    // In place: += and -= take what + and - take and say so for anything else; *= and /=
    // take scalars.
    template <class Op>
    static PyObject* inplaceSum(PyObject* a, PyObject* b, const char* slot, Op op) {
        Values y;
        // The operand is copied into `y` before `a` changes, so v += v and v -= v read the old
        // values.
        Operand kind = operand(b, y, true);
        if (kind == Operand::Error) return nullptr;
        // An error is raised here instead of NotImplemented, which would send the interpreter on
        // to the ordinary + or - slot.
        if (kind == Operand::Other) {
            PyErr_Format(PyExc_TypeError, "%s.%s() argument 1 must be %s, not %.200s", shortName(&types[base]),
                         slot, shortName(&types[base]), Py_TYPE(b)->tp_name);
            return nullptr;
        }
        // Only the numbers change, not the type: a point stays a point after -= with another
        // point, although point - point makes a vector.
        for (int i = 0; i < N; ++i) values(a)[i] = op(values(a)[i], y[i]);
        return Ref::borrow(a).release();
    }
    static PyObject* inplaceAdd(PyObject* a, PyObject* b) { return inplaceSum(a, b, "__iadd__", plus); }
    static PyObject* inplaceSubtract(PyObject* a, PyObject* b) { return inplaceSum(a, b, "__isub__", minus); }

    template <class Op>
    static PyObject* inplaceScaled(PyObject* a, PyObject* b, Op op) {
        // After NotImplemented the interpreter tries the ordinary slot, which declines the same
        // operands, unless the other operand's type handles them.
        if (!isScalar(b) || check(b)) return notImplemented().release();
        float f;
        if (!toFloat(b, f)) return nullptr;
        for (int i = 0; i < N; ++i) values(a)[i] = op(values(a)[i], f);
        return Ref::borrow(a).release();
    }
    static PyObject* inplaceMultiply(PyObject* a, PyObject* b) { return inplaceScaled(a, b, times); }
    static PyObject* inplaceDivide(PyObject* a, PyObject* b) { return inplaceScaled(a, b, over); }

    static PyObject* negative(PyObject* a) {
        Values out;
        for (int i = 0; i < N; ++i) out[i] = -values(a)[i];
        return make(kindOf(a), out).release();
    }

    // ---- items: the sequence slots alone, so negative indices count from the end and other
    // keys get the interpreter's own messages.

    static Py_ssize_t length(PyObject*) { return N; }
    // The interpreter adds the length to a negative index once before it calls the item slots.
    // With N = 3, v[-1] arrives as 2 and v[-4] as -1, which fails here. Iteration depends on the
    // IndexError too: with no iterator slot set, it asks for 0, 1, 2 and so on until this error
    // ends it.
    static bool inRange(Py_ssize_t i) {
        if (i >= 0 && i < N) return true;
        PyErr_Format(PyExc_IndexError, "%s index out of range", shortName(&types[base]));
        return false;
    }
    static PyObject* item(PyObject* o, Py_ssize_t i) {
        if (!inRange(i)) return nullptr;
        return PyFloat_FromDouble(values(o)[i]);
    }
    static int assignItem(PyObject* o, Py_ssize_t i, PyObject* value) {
        // A null value means `del v[i]`, which is refused like a wrong type. This test comes
        // before the range test, so a bad value at a bad index gives the TypeError.
        if (!value || !floatConvertible(value) || check(value)) {
            PyErr_Format(PyExc_TypeError, "Arguments must match:\n%s(const %s self, index, float assign_val)\n",
                         engine::setitemOverload, shortName(&types[base]));
            return -1;
        }
        float f;
        // Converting into `f` first leaves the component as it was when the conversion fails.
        if (!inRange(i) || !toFloat(value, f)) return -1;
        values(o)[i] = f;
        return 0;
    }

    // ---- construction

    static void overloads(PyTypeObject* t) {
        const char* name = shortName(t);
        std::string text = std::string("Arguments must match:\n") + name + "()\n" + name + "(const " + name +
                           " param0)\n";
        // The subclasses also list the copy from their base: LVector2f gets a line ending in
        // "(const LVecBase2f copy)", LVecBase2f does not.
        if (t != &types[base]) text += std::string(name) + "(const " + shortName(&types[base]) + " copy)\n";
        text += std::string(name) + "(float fill_value)\n" + name + "(float x, float y";
        if (N > 2) text += ", float z";
        if (N > 3) text += ", float w";
        text += ")\n";
        PyErr_SetString(PyExc_TypeError, text.c_str());
    }

    /// One argument: a vector or N-tuple to copy, or a number to fill with.
    static bool fromOne(PyTypeObject* t, Borrowed arg, float* out) {
        Operand kind = operand(arg, out, true);
        // Only a TypeError is replaced by the list of overloads. Others, such as the OverflowError
        // for an integer too large for a double, reach the caller unchanged.
        if (kind == Operand::Error && !PyErr_ExceptionMatches(PyExc_TypeError)) return false;
        if (kind == Operand::Vec || kind == Operand::Tuple || kind == Operand::Scalar) return true;
        PyErr_Clear();
        overloads(t);
        return false;
    }

    /// The positional arguments, with keywords x, y, z, w placed after them.
    static Ref gather(PyTypeObject* t, PyObject* args, PyObject* kwds) {
        // Without keywords the argument tuple itself is returned, whatever its length; tpInit
        // checks the count.
        Ref all = Ref::borrow(args);
        if (!kwds || PyDict_Size(kwds) == 0) return all;
        static const char* const names[] = {"x", "y", "z", "w"};
        Py_ssize_t n = PyTuple_GET_SIZE(args);
        all = Ref::steal(PyTuple_New(N));
        if (!all) return all;
        Py_ssize_t used = 0;
        // For LVecBase3f(1, y=2, z=3), slot 0 comes from the tuple and slots 1 and 2 from the
        // keywords, so `used` ends at 2. The loop stops at the first component found in neither.
        for (Py_ssize_t i = 0; i < N; ++i) {
            Borrowed v = i < n ? PyTuple_GET_ITEM(args, i) : PyDict_GetItemString(kwds, names[i]);
            if (!v) break;
            used += i >= n;
            // PyTuple_SET_ITEM takes over a reference while `v` is only borrowed, hence the extra
            // one.
            PyTuple_SET_ITEM(all.get(), i, Ref::borrow(v).release());
        }
        // A keyword left over is unknown or repeats a positional argument: LVecBase2f(1, x=2)
        // finds no y, leaves `used` at 0 against 1 keyword and fails. As the loop stops at the
        // first gap, a filled last slot proves that all the slots are filled.
        if (used != PyDict_Size(kwds) || n > N || PyTuple_GET_ITEM(all.get(), N - 1) == nullptr) {
            overloads(t);
            return Ref();
        }
        return all;
    }

    // Construction is in tp_init, as the engine's, so that a subclass's __init__ can call it.
    static int tpInit(PyObject* self, PyObject* args, PyObject* kwds) {
        PyTypeObject* t = Py_TYPE(self);
        Ref all = gather(t, args, kwds);
        if (!all) return -1;
        Py_ssize_t n = PyTuple_GET_SIZE(all.get());
        // Starts at zero, which is the result for no arguments. The two-argument form for N = 3
        // fills the first two components through Family<2>::fromOne, which also broadcasts:
        // LVecBase3f(5, 1) gives (5, 5, 1).
        Values v = {};
        bool ok = true;
        if (n == 1) {
            ok = fromOne(t, PyTuple_GET_ITEM(all.get(), 0), v);
        } else if (n == N) {
            // A component that is not a number keeps the interpreter's own error here, unlike the
            // one-argument form, which lists the overloads.
            for (int i = 0; ok && i < N; ++i) ok = toFloat(PyTuple_GET_ITEM(all.get(), i), v[i]);
        } else if (N == 3 && n == 2) {
            // A 2-component base and the last component.
            ok = Family<2>::fromOne(&Family<2>::types[base], PyTuple_GET_ITEM(all.get(), 0), v) &&
                 toFloat(PyTuple_GET_ITEM(all.get(), 1), v[N - 1]);
        } else if (n != 0) {
            PyErr_Format(PyExc_TypeError, "%s() takes %s arguments (%zd given)", shortName(t),
                         N == 2 ? "0, 1 or 2" : N == 3 ? "0, 1, 2 or 3" : "0, 1 or 4", n);
            ok = false;
        }
        if (!ok) return -1;
        // Copied only once everything has been read, so a failed second call of __init__ leaves
        // the old values.
        std::memcpy(values(self), v, sizeof v);
        return 0;
    }

    // ---- comparison, hash, text

    static PyObject* compare(PyObject* a, PyObject* b, int op) {
        if (!check(a)) return notImplemented().release();
        Values y;
        // Scalars are not broadcast here, so v == 1.0 does not compare each component with 1.
        Operand kind = operand(b, y, false);
        // A tuple that is not all numbers is simply not equal.
        if (kind == Operand::Error && PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            kind = Operand::Other;
        }
        if (kind == Operand::Error) return nullptr;
        // For == and != the interpreter falls back on identity if the other side declines too; for
        // the orderings it raises a TypeError.
        if (kind == Operand::Other) return notImplemented().release();
        const float* x = values(a);
        int order = 0;  // -1, 0, 1, or 2 when unordered (NaN)
        // The first unequal component decides, as with tuples: (1, 5) is less than (2, 0). A NaN
        // met before any difference gives 2, which makes != true and the other five operators
        // false.
        for (int i = 0; order == 0 && i < N; ++i)
            order = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : x[i] == y[i] ? 0 : 2;
        bool r = false;
        switch (op) {
            case Py_EQ: r = order == 0; break;
            case Py_NE: r = order != 0; break;
            case Py_LT: r = order == -1; break;
            case Py_LE: r = order == -1 || order == 0; break;
            case Py_GT: r = order == 1; break;
            case Py_GE: r = order == 1 || order == 0; break;
        }
        return boolRef(r).release();
    }

    static HashValue hash(PyObject* o) {
        // Mixes the bit patterns of the components in order, so (1, 2) and (2, 1) are mixed
        // differently. Vectors that compare equal must hash equal, which is why both zeros are
        // brought to one pattern. The product wraps at 64 bits, as unsigned arithmetic may.
        std::uint64_t h = 0x2545f491u;
        for (int i = 0; i < N; ++i) {
            float f = values(o)[i] == 0.0f ? 0.0f : values(o)[i];  // -0 equals 0
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1000003u;
        }
        HashValue r = static_cast<HashValue>(h);
        // -1 is how a hash slot reports an error, so a real result of -1 becomes -2.
        return r == -1 ? -2 : r;
    }

    static PyObject* repr(PyObject* o) {
        // Uses the object's own type, so a Python subclass shows its own name.
        std::string text = std::string(shortName(Py_TYPE(o))) + "(";
        for (int i = 0; i < N; ++i) text += (i ? ", " : "") + floatText(values(o)[i]);
        text += ")";
        return strFromFormat("%s", text.c_str());
    }

    static int setAttr(PyObject* o, PyObject* name, PyObject* value) {
        int r = PyObject_GenericSetAttr(o, name, value);
        // Other errors pass through untouched, such as the ValueError that setComponent raises for
        // v.x = "a".
        if (r < 0 && PyErr_ExceptionMatches(PyExc_AttributeError)) {
            // One message on every interpreter, as the engine gives it.
            Ref text = Ref::steal(PyObject_Str(name));
            PyErr_Clear();
            const char* chars = text ? textOf(text.get()) : nullptr;
            if (chars)
                PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%.100s'", Py_TYPE(o)->tp_name,
                             chars);
        }
        return r;
    }

    // ---- methods

    static PyObject* component(PyObject* o, void* i) { return item(o, reinterpret_cast<Py_ssize_t>(i)); }
    static int setComponent(PyObject* o, PyObject* value, void* i) {
        // `del v.x` arrives with a null value and gets the same error as a value that is not a
        // number.
        if (!value || !floatConvertible(value)) {
            PyErr_SetString(PyExc_ValueError, "a float is required");
            return -1;
        }
        // toFloat writes only on success, so the component keeps its old value on failure.
        return toFloat(value, values(o)[reinterpret_cast<Py_ssize_t>(i)]) ? 0 : -1;
    }
    static PyObject* getX(PyObject* o, PyObject*) { return item(o, 0); }
    static PyObject* getY(PyObject* o, PyObject*) { return item(o, 1); }
    // fillMethods leaves this out of the 2-component family, which has no index 2.
    static PyObject* getZ(PyObject* o, PyObject*) { return item(o, 2); }

    static float dotValues(const float* x, const float* y) noexcept {
        // Both the products and the running sum are float32, added from the first component on;
        // length, lengthSquared and normalized share this rounding.
        float s = 0.0f;
        for (int i = 0; i < N; ++i) s += x[i] * y[i];
        return s;
    }
    static PyObject* dot(PyObject* o, PyObject* other) {
        // Takes a vector of the same N and any kind, but no tuple, unlike + and almostEqual.
        if (!check(other)) {
            PyErr_Format(PyExc_TypeError, "%s.dot() argument 1 must be %s, not %.200s", shortName(&types[base]),
                         shortName(&types[base]), Py_TYPE(other)->tp_name);
            return nullptr;
        }
        return PyFloat_FromDouble(dotValues(values(o), values(other)));
    }
    static PyObject* lengthSquared(PyObject* o, PyObject*) {
        return PyFloat_FromDouble(dotValues(values(o), values(o)));
    }
    static PyObject* lengthOf(PyObject* o, PyObject*) {
        return PyFloat_FromDouble(std::sqrt(dotValues(values(o), values(o))));
    }
    static PyObject* normalized(PyObject* o, PyObject*) {
        float l = std::sqrt(dotValues(values(o), values(o)));
        Values out;
        // A zero length returns the components unchanged instead of dividing by it. Otherwise (3,
        // 4) has length 5 and gives (0.6, 0.8).
        for (int i = 0; i < N; ++i) out[i] = l == 0.0f ? values(o)[i] : values(o)[i] / l;
        return make(kindOf(o), out).release();
    }
    static PyObject* almostEqual(PyObject* o, PyObject* args) {
        PyObject* other;
        float threshold = 1.0e-6f;  // the engine's default for single precision
        if (!PyArg_ParseTuple(args, "O|f:almostEqual", &other, &threshold)) return nullptr;
        Values y;
        Operand kind = operand(other, y, false);
        if (kind != Operand::Vec && kind != Operand::Tuple) {
            // After Error an exception is already set and is kept; after Other there is none, so
            // one is set here.
            if (!PyErr_Occurred()) overloads(Py_TYPE(o));
            return nullptr;
        }
        bool r = true;
        // Each component is tested by itself, not the distance between the two, and a difference
        // equal to the threshold passes. A NaN difference fails.
        for (int i = 0; i < N; ++i) r = r && std::fabs(values(o)[i] - y[i]) <= threshold;
        return boolRef(r).release();
    }

    // Room for eight methods and the zero entry that ends the table. The type keeps a pointer to
    // it, so the entries are copied here from the local array in fillMethods.
    inline static PyMethodDef methods[9]{};
    static void fillMethods() {
        const PyMethodDef all[] = {
        {"getX", getX, METH_NOARGS, "The first component."},
        {"getY", getY, METH_NOARGS, "The second component."},
        {"getZ", getZ, METH_NOARGS, "The third component."},
        {"dot", dot, METH_O, "dot(other): the dot product."},
        {"length", lengthOf, METH_NOARGS, "The length."},
        {"lengthSquared", lengthSquared, METH_NOARGS, "The squared length."},
        {"normalized", normalized, METH_NOARGS, "The vector scaled to length 1."},
        {"almostEqual", almostEqual, METH_VARARGS, "almostEqual(other, threshold=1e-6)."},
        };
        int n = 0;
        for (const PyMethodDef& m : all)
            if (N > 2 || m.ml_meth != getZ) methods[n++] = m;
    }

    static void fillSlots() {
        number.nb_add = add;
        number.nb_subtract = subtract;
        number.nb_multiply = multiply;
        setDivide(number, divide, inplaceDivide);
        number.nb_floor_divide = floorDivide;
        number.nb_power = pow;
        number.nb_negative = negative;
        number.nb_inplace_add = inplaceAdd;
        number.nb_inplace_subtract = inplaceSubtract;
        number.nb_inplace_multiply = inplaceMultiply;
        sequence.sq_length = length;
        sequence.sq_item = item;
        sequence.sq_ass_item = assignItem;
        static const char* const names[] = {"x", "y", "z", "w"};
        // The component's index travels in the closure pointer, and component and setComponent
        // turn it back into a number.
        for (int i = 0; i < N; ++i)
            getset[i] = {cname(names[i]), component, setComponent, nullptr, reinterpret_cast<void*>(Py_ssize_t(i))};
        fillMethods();
    }

    static bool readyOne(Borrowed module, Kind k, const char* name, const char* doc) {
        PyTypeObject& t = types[k];
        initType(t, name, sizeof(Object), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | mixedOperandsFlag, doc);
        t.tp_as_number = &number;
        t.tp_as_sequence = &sequence;
        t.tp_repr = repr;
        t.tp_str = repr;
        t.tp_richcompare = compare;
        t.tp_hash = hash;
        t.tp_setattro = setAttr;
        t.tp_getset = getset;
        t.tp_init = tpInit;
        // tp_new allocates without reading the arguments; tpInit does that. A Python subclass can
        // therefore take other arguments and pass its own choice to the base __init__.
        t.tp_new = PyType_GenericNew;
        // The methods sit on the base alone and the vector and point types inherit them.
        if (k == base) t.tp_methods = methods;
        if (k != base) t.tp_base = &types[base];
        // `name` must contain a dot, since the text after the last one becomes the name in the
        // module.
        return addType(module, t, std::strrchr(name, '.') + 1);
    }
};

}  // namespace

// Returns a plain base, so sums with the result are plain bases too, by sumKind. The Ref is empty
// if allocation fails.
Ref makeVecBase3(float x, float y, float z) {
    const float v[] = {x, y, z};
    return Family<3>::make(base, v);
}

Ref makeVecBase4(float x, float y, float z, float w) {
    const float v[] = {x, y, z, w};
    return Family<4>::make(base, v);
}

bool addVecTypes(Borrowed module) {
    // The tables are filled first because the types are built from them.
    Family<2>::fillSlots();
    Family<3>::fillSlots();
    Family<4>::fillSlots();
    using F2 = Family<2>;
    using F3 = Family<3>;
    // Each base is readied before its subclasses, and the chain stops at the first failure. Vec2
    // is bound last and is the same type object as LVector2f, so its instances print as LVector2f.
    return F2::readyOne(module, base, "panda3d.core.LVecBase2f", "LVecBase2f(x, y): two float32 components.") &&
           F2::readyOne(module, vector, "panda3d.core.LVector2f", "LVector2f(x, y): a 2D direction.") &&
           F2::readyOne(module, point, "panda3d.core.LPoint2f", "LPoint2f(x, y): a 2D position.") &&
           F3::readyOne(module, base, "panda3d.core.LVecBase3f", "LVecBase3f(x, y, z): three float32 components.") &&
           F3::readyOne(module, vector, "panda3d.core.LVector3f", "LVector3f(x, y, z): a 3D direction.") &&
           F3::readyOne(module, point, "panda3d.core.LPoint3f", "LPoint3f(x, y, z): a 3D position.") &&
           Family<4>::readyOne(module, base, "panda3d.core.LVecBase4f", "LVecBase4f(x, y, z, w): four components.") &&
           PyDict_SetItemString(PyModule_GetDict(module), "Vec2", reinterpret_cast<PyObject*>(&F2::types[vector])) == 0;
}

}  // namespace host::panda
