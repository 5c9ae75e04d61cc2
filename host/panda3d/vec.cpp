// Vec2, LPoint2f and LPoint3f: float32 vectors built from one template over the component count.
#include "host/panda3d/vec.h"

#include <cfloat>
#include <cstring>
#include <functional>

#include "host/common/pytype.h"

namespace host::panda {
namespace {

struct Vec2Kind {
    static constexpr int size = 2;
    static constexpr const char* name = "panda3d.core.Vec2";
    static constexpr const char* doc = "Vec2(), Vec2(x, y) or Vec2(other): a 2-component float32 vector.";
};
struct Point2Kind {
    static constexpr int size = 2;
    static constexpr const char* name = "panda3d.core.LPoint2f";
    static constexpr const char* doc = "LPoint2f(), LPoint2f(x, y) or LPoint2f(other): a 2D float32 point.";
};
struct Point3Kind {
    static constexpr int size = 3;
    static constexpr const char* name = "panda3d.core.LPoint3f";
    static constexpr const char* doc = "LPoint3f(), LPoint3f(x, y, z) or LPoint3f(other): a 3D float32 point.";
};

enum class Num { Ok, NotNumber, Error };

/// Reads a Python number as a double; NotNumber (no error set) for anything that is not one.
Num toDouble(Borrowed o, double& out) {
    if (PyFloat_Check(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return Num::Ok;
    }
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (!isInteger(o) && !(nb && nb->nb_float)) return Num::NotNumber;
    out = PyFloat_AsDouble(o);
    return (out == -1.0 && PyErr_Occurred()) ? Num::Error : Num::Ok;
}

/// Narrows to float32, saturating to infinity as the hardware does, without relying on it.
float narrow(double d) noexcept {
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

/// The class name without its module, for messages and repr (subclasses show their own).
const char* shortName(Borrowed o) noexcept {
    const char* name = Py_TYPE(o)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

template <class K>
struct Vec {
    static constexpr int N = K::size;
    struct Object {
        PyObject_HEAD
        float v[N];
    };
    inline static PyTypeObject type{};
    inline static PyNumberMethods number{};
    inline static PySequenceMethods sequence{};
    inline static PyMappingMethods mapping{};

    static float* values(Borrowed o) noexcept { return reinterpret_cast<Object*>(o)->v; }
    static bool check(Borrowed o) noexcept { return PyObject_TypeCheck(o, &type); }
    // Results are always of the base type: one allocation, no lookups.
    static Ref make() noexcept { return Ref::steal(reinterpret_cast<PyObject*>(PyObject_New(Object, &type))); }

    static bool component(Borrowed o, Borrowed value, float& out) {
        double d;
        Num n = toDouble(value, d);
        if (n == Num::NotNumber)
            PyErr_Format(PyExc_TypeError, "%s components must be numbers, not %.200s", shortName(o),
                         Py_TYPE(value)->tp_name);
        if (n != Num::Ok) return false;
        out = narrow(d);
        return true;
    }

    static int init(PyObject* o, PyObject* args, PyObject* kwds) {
        if (kwds && PyDict_Size(kwds) > 0) {
            PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", shortName(o));
            return -1;
        }
        Py_ssize_t n = PyTuple_GET_SIZE(args);
        float parsed[N] = {};
        if (n == 1 && check(PyTuple_GET_ITEM(args, 0))) {
            std::memcpy(parsed, values(PyTuple_GET_ITEM(args, 0)), sizeof parsed);
        } else if (n == N) {
            for (int i = 0; i < N; ++i)
                if (!component(o, PyTuple_GET_ITEM(args, i), parsed[i])) return -1;
        } else if (n != 0) {
            PyErr_Format(PyExc_TypeError, "%s() takes no arguments, one %s or %d numbers (%zd given)",
                         shortName(o), shortName(o), N, n);
            return -1;
        }
        std::memcpy(values(o), parsed, sizeof parsed);
        return 0;
    }

    // Indices are taken literally: -1 is out of range, as in the platform's vectors.
    static bool index(Borrowed key, Py_ssize_t& i) {
        if (!PyIndex_Check(key)) {
            PyErr_Format(PyExc_TypeError, "indices must be integers, not %.200s", Py_TYPE(key)->tp_name);
            return false;
        }
        i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        return !(i == -1 && PyErr_Occurred());
    }
    static bool inRange(Py_ssize_t i) {
        if (i >= 0 && i < N) return true;
        PyErr_SetString(PyExc_IndexError, "index out of range");
        return false;
    }

    static Py_ssize_t length(PyObject*) { return N; }
    static PyObject* item(PyObject* o, Py_ssize_t i) {
        if (!inRange(i)) return nullptr;
        return PyFloat_FromDouble(values(o)[i]);
    }
    static PyObject* subscript(PyObject* o, PyObject* key) {
        Py_ssize_t i;
        if (!index(key, i)) return nullptr;
        return item(o, i);
    }
    static int assignItem(PyObject* o, Py_ssize_t i, PyObject* value) {
        if (!value) {
            PyErr_Format(PyExc_TypeError, "%s components cannot be deleted", shortName(o));
            return -1;
        }
        float f;
        if (!inRange(i) || !component(o, value, f)) return -1;
        values(o)[i] = f;
        return 0;
    }
    static int assignSubscript(PyObject* o, PyObject* key, PyObject* value) {
        Py_ssize_t i;
        if (!index(key, i)) return -1;
        return assignItem(o, i, value);
    }

    template <class Op>
    static PyObject* combine(PyObject* a, PyObject* b, Op op) {
        if (!check(a) || !check(b)) return notImplemented().release();
        Ref r = make();
        if (!r) return nullptr;
        const float *x = values(a), *y = values(b);
        float* out = values(r.get());
        for (int i = 0; i < N; ++i) out[i] = op(x[i], y[i]);
        return r.release();
    }
    static PyObject* add(PyObject* a, PyObject* b) { return combine(a, b, std::plus<float>()); }
    static PyObject* subtract(PyObject* a, PyObject* b) { return combine(a, b, std::minus<float>()); }

    /// The scalar of `vec * s` or `s * vec`; NotNumber for anything else (vec * vec included).
    static Num scalar(Borrowed s, float& out) {
        double d;
        Num n = check(s) ? Num::NotNumber : toDouble(s, d);
        if (n == Num::Ok) out = narrow(d);
        return n;
    }
    static PyObject* scaled(Borrowed vec, Borrowed s) {
        float f;
        Num n = scalar(s, f);
        if (n != Num::Ok) return n == Num::Error ? nullptr : notImplemented().release();
        Ref r = make();
        if (!r) return nullptr;
        const float* x = values(vec);
        float* out = values(r.get());
        for (int i = 0; i < N; ++i) out[i] = x[i] * f;
        return r.release();
    }
    static PyObject* multiply(PyObject* a, PyObject* b) {
        if (check(a)) return scaled(a, b);
        if (check(b)) return scaled(b, a);
        return notImplemented().release();
    }
    static PyObject* inplaceMultiply(PyObject* a, PyObject* b) {
        float f;
        Num n = check(a) ? scalar(b, f) : Num::NotNumber;
        if (n != Num::Ok) return n == Num::Error ? nullptr : notImplemented().release();
        float* x = values(a);
        for (int i = 0; i < N; ++i) x[i] *= f;
        return Ref::borrow(a).release();
    }
    static PyObject* negative(PyObject* a) {
        Ref r = make();
        if (!r) return nullptr;
        const float* x = values(a);
        float* out = values(r.get());
        for (int i = 0; i < N; ++i) out[i] = -x[i];
        return r.release();
    }

    static PyObject* compare(PyObject* a, PyObject* b, int op) {
        if (op != Py_EQ && op != Py_NE) return notImplemented().release();
        bool equal = check(a) && check(b);
        for (int i = 0; equal && i < N; ++i) equal = values(a)[i] == values(b)[i];
        return boolRef(equal == (op == Py_EQ)).release();
    }

    static PyObject* repr(PyObject* o) {
        char joined[N * 40] = "";  // a float's shortest repr is well under 40 characters
        for (int i = 0; i < N; ++i) {
            char* d = PyOS_double_to_string(values(o)[i], 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
            if (!d) return nullptr;
            if (i) std::strcat(joined, ", ");
            std::strncat(joined, d, 32);
            PyMem_Free(d);
        }
        return strFromFormat("%s(%s)", shortName(o), joined);
    }

    static void fillSlots() {
        number.nb_add = add;
        number.nb_subtract = subtract;
        number.nb_multiply = multiply;
        number.nb_negative = negative;
        number.nb_inplace_multiply = inplaceMultiply;
        sequence.sq_length = length;
        sequence.sq_item = item;
        sequence.sq_ass_item = assignItem;
        mapping.mp_length = length;
        mapping.mp_subscript = subscript;
        mapping.mp_ass_subscript = assignSubscript;
    }

    static bool ready(Borrowed module) {
        initType(type, K::name, sizeof(Object),
                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | mixedOperandsFlag, K::doc);
        fillSlots();
        type.tp_as_number = &number;
        type.tp_as_sequence = &sequence;
        type.tp_as_mapping = &mapping;
        type.tp_repr = repr;
        type.tp_richcompare = compare;
        type.tp_hash = PyObject_HashNotImplemented;  // mutable
        type.tp_init = init;
        type.tp_new = PyType_GenericNew;
        return addType(module, type, std::strrchr(K::name, '.') + 1);
    }
};

}  // namespace

bool addVecTypes(Borrowed module) {
    return Vec<Vec2Kind>::ready(module) && Vec<Point2Kind>::ready(module) && Vec<Point3Kind>::ready(module);
}

}  // namespace host::panda
