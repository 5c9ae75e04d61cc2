// The C-level entry points of api.vorlith as another compiled host module
// sees them: imported through api/vorlith_capi.h, called on plain records.
#include "api/vorlith_capi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cpp/embedded.h"

// Exercises a subtraction of two records that wraps x by a period of 1 and leaves y alone, through
// function pointers that vorlith_import_capi reads from the module's __pyx_capi__ dict. One table
// of cases feeds the direct, in-place and threaded tests, and their results are judged by
// expectDifference. The refusal test publishes altered tables on the module and compares the error
// text word for word. The module object is shared by the whole process, so the genuine table has
// to be put back after each alteration.
extern "C" int capi_difference_from_c(float p1x, float p1y, float p2x, float p2y, float out[2]);

namespace {

using model::vec2;

// One subtraction p1 - p2 and its result. Quarters and eighths are exact in binary, so rows built
// from them can demand tolerance 0; rows with tenths, such as 0.95 - 0.05, carry rounding error
// and allow 1e-6.
struct SeamCase {
    vec2 p1, p2;
    vec2 expected;
    float tolerance;  // 0: exactly
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// An x difference above 0.5 loses 1 and one below -0.5 gains 1: 0.875 - 0.125 = 0.75 becomes
// -0.25, while 0.5 and -0.5 themselves stay. The step is taken once, so 1.7 ends at 0.7 and not at
// -0.3.
const std::vector<SeamCase>& seamCases() {
    // Built on the first call, under the language's guard for static locals, so the test that
    // reads the cases from a second thread can share it.
    static const std::vector<SeamCase> cases = {
        {{0.75f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}, 0},  // exactly half a period stays
        {{0.25f, 0.0f}, {0.75f, 0.0f}, {-0.5f, 0.0f}, 0},
        {{0.875f, 0.0f}, {0.125f, 0.0f}, {-0.25f, 0.0f}, 0},
        {{0.125f, 0.0f}, {0.875f, 0.0f}, {0.25f, 0.0f}, 0},
        {{0.95f, 0.2f}, {0.05f, 0.1f}, {-0.1f, 0.1f}, 1e-6f},
        {{0.05f, 0.1f}, {0.95f, 0.2f}, {0.1f, -0.1f}, 1e-6f},
        {{0.25f, 0.5f}, {0.75f, -2.5f}, {-0.5f, 3.0f}, 0},  // y never wraps
        {{0.875f, 3.5f}, {0.125f, 0.5f}, {-0.25f, 3.0f}, 0},
        {{1.7f, 0.0f}, {0.0f, 0.0f}, {0.7f, 0.0f}, 1e-6f},  // once, not twice
        {{-1.7f, 0.0f}, {0.0f, 0.0f}, {-0.7f, 0.0f}, 1e-6f},
        {{kNaN, 1.0f}, {0.0f, 0.0f}, {kNaN, 1.0f}, 0},
    };
    return cases;
}

std::string describe(const SeamCase& c) {
    return "(" + std::to_string(c.p1.x) + ", " + std::to_string(c.p1.y) + ") - (" + std::to_string(c.p2.x) +
           ", " + std::to_string(c.p2.y) + ")";
}

void expectDifference(const SeamCase& c, vec2 got, const std::string& how) {
    // The same checks run for many rows and call styles, so a failure has to carry the style and
    // the operands to be traceable.
    SCOPED_TRACE(how + " " + describe(c));
    // NaN compares unequal to itself, so a NaN expectation needs its own test; y is still checked
    // for that row.
    if (std::isnan(c.expected.x)) {
        EXPECT_TRUE(std::isnan(got.x));
    } else {
        EXPECT_NEAR(c.expected.x, got.x, c.tolerance);
    }
    // y is a plain float subtraction, so it must match exactly even in rows whose tolerance is
    // 1e-6.
    EXPECT_EQ(c.p1.y - c.p2.y, got.y);
    EXPECT_NEAR(c.expected.y, got.y, c.tolerance);
}

class CapiTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, because the import there needs a running interpreter.
    static void SetUpTestSuite() { embedded::start(); }

    // Each test gets a new fixture and so its own import. A fatal failure here keeps the test body
    // from running, so no test calls through a null pointer.
    void SetUp() override {
        ASSERT_EQ(0, vorlith_import_capi(&capi_)) << embedded::takeError();
    }

    vorlith_capi capi_{};
};

TEST_F(CapiTest, CapsulesCarryTheSignatureStrings) {
    PyObject* module = PyImport_ImportModule("api.vorlith");
    ASSERT_NE(nullptr, module);
    PyObject* table = PyObject_GetAttrString(module, "__pyx_capi__");
    ASSERT_NE(nullptr, table);
    // Pins the exact number of exports: adding or dropping one must be matched here.
    EXPECT_EQ(2, PyDict_Size(table));
    const std::pair<const char*, const char*> entries[] = {
        {"cWrapSubtract",
         "struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, "
         "struct __pyx_t_3api_5model_5model_vec2)"},
        {"cWrapSubtractInPlace",
         "void (struct __pyx_t_3api_5model_5model_vec2, struct __pyx_t_3api_5model_5model_vec2, "
         "struct __pyx_t_3api_5model_5model_vec2 *)"},
    };
    for (const auto& e : entries) {
        // The dict lends this reference, so it is not released; only table and module are owned
        // here.
        PyObject* capsule = PyDict_GetItemString(table, e.first);
        ASSERT_NE(nullptr, capsule) << e.first;
        EXPECT_STREQ(e.second, PyCapsule_GetName(capsule));
    }
    // PyCapsule_GetPointer returns null unless the name it is given equals the capsule's own, so
    // this checks the name again along with the address.
    EXPECT_EQ(reinterpret_cast<void*>(capi_.cWrapSubtract),
              PyCapsule_GetPointer(PyDict_GetItemString(table, "cWrapSubtract"), entries[0].second));
    EXPECT_EQ(reinterpret_cast<void*>(capi_.cWrapSubtractInPlace),
              PyCapsule_GetPointer(PyDict_GetItemString(table, "cWrapSubtractInPlace"), entries[1].second));
    Py_DECREF(table);
    Py_DECREF(module);
}

TEST_F(CapiTest, SeamRule) {
    for (const SeamCase& c : seamCases()) expectDifference(c, capi_.cWrapSubtract(c.p1, c.p2), "cWrapSubtract");
}

TEST_F(CapiTest, InPlaceOverAnyStorage) {
    for (const SeamCase& c : seamCases()) {
        // Starting values that no row expects, so a call that writes nothing cannot pass.
        vec2 out{123.0f, 456.0f};
        capi_.cWrapSubtractInPlace(c.p1, c.p2, &out);
        expectDifference(c, out, "into another record");
        vec2 p1 = c.p1;
        // Here the result overwrites an operand. The check uses the untouched row c, since p1 no
        // longer holds the input.
        capi_.cWrapSubtractInPlace(p1, c.p2, &p1);
        expectDifference(c, p1, "into p1");
        vec2 p2 = c.p2;
        capi_.cWrapSubtractInPlace(c.p1, p2, &p2);
        expectDifference(c, p2, "into p2");
    }
}

TEST_F(CapiTest, CallableFromAnotherThreadWhileTheLockIsHeld) {
    // This thread holds the interpreter lock throughout: an entry point that
    // reached for interpreter state would block or misbehave over there.
    auto done = std::make_shared<std::promise<std::vector<vec2>>>();
    std::future<std::vector<vec2>> results = done->get_future();
    // A copy, because the detached thread may outlive this fixture if the wait times out; the
    // shared promise is captured by value for the same reason.
    vorlith_capi capi = capi_;
    // Detached, not joined: a join would hang the test for good if the call blocked on the lock.
    std::thread([done, capi] {
        std::vector<vec2> out;
        for (const SeamCase& c : seamCases()) {
            out.push_back(capi.cWrapSubtract(c.p1, c.p2));
            vec2 p1 = c.p1;
            capi.cWrapSubtractInPlace(p1, c.p2, &p1);
            // Each case adds two results, direct first: case 3 lands at indexes 6 and 7.
            out.push_back(p1);
        }
        done->set_value(out);
    }).detach();
    // Must come before get(), which would wait without limit.
    ASSERT_EQ(std::future_status::ready, results.wait_for(std::chrono::seconds(10)));
    std::vector<vec2> out = results.get();
    ASSERT_EQ(2 * seamCases().size(), out.size());
    for (std::size_t i = 0; i < seamCases().size(); ++i) {
        expectDifference(seamCases()[i], out[2 * i], "cWrapSubtract on a thread");
        expectDifference(seamCases()[i], out[2 * i + 1], "cWrapSubtractInPlace on a thread");
    }
}

TEST_F(CapiTest, UsableFromC) {
    float out[2] = {0, 0};
    // The x difference of 0.9 is over half a period and becomes -0.1; y stays 0.1.
    ASSERT_EQ(0, capi_difference_from_c(0.95f, 0.2f, 0.05f, 0.1f, out)) << embedded::takeError();
    EXPECT_NEAR(-0.1f, out[0], 1e-6f);
    EXPECT_NEAR(0.1f, out[1], 1e-6f);
}

// ---------------------------------------------------------------------------
// Refusals: a table that does not hold exactly what the header expects.
// ---------------------------------------------------------------------------

const char kSubtractSig[] = VORLITH_CWRAPSUBTRACT_SIGNATURE;
const char kSubtractSigSpaced[] = VORLITH_CWRAPSUBTRACT_SIGNATURE " ";
// Lacks only the final closing parenthesis, so a comparison that stopped at the shorter length
// would accept it.
const char kSubtractSigCut[] =
    "struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, "
    "struct __pyx_t_3api_5model_5model_vec2";
const char kFloatSig[] = "struct vec2 (struct vec2, struct vec2)";

struct Refusal {
    const char* what;
    // Changes a copy of the module's table (a new dict); returns the object
    // to publish as __pyx_capi__ (new reference), or null to remove it.
    PyObject* (*change)(PyObject* table);
    const char* message;
};

// A capsule may not hold a null pointer, so the address of a static int stands in for a function.
// The capsule keeps the name pointer without copying it, so name must outlive it, as the constant
// arrays do.
PyObject* capsuleNamed(const char* name) {
    static int target;
    return PyCapsule_New(&target, name, nullptr);
}

// Takes over value: the dict holds its own reference, so the caller's is dropped. The extra
// reference on table makes the result a new one, while the caller still owns the copy it passed
// in.
PyObject* withEntry(PyObject* table, const char* key, PyObject* value) {
    PyDict_SetItemString(table, key, value);
    Py_DECREF(value);
    Py_INCREF(table);
    return table;
}

const Refusal kRefusals[] = {
    {"a name with a trailing blank",
     [](PyObject* t) { return withEntry(t, "cWrapSubtract", capsuleNamed(kSubtractSigSpaced)); },
     "C function cWrapSubtract of api.vorlith has the wrong signature (expected " VORLITH_CWRAPSUBTRACT_SIGNATURE
     ", got " VORLITH_CWRAPSUBTRACT_SIGNATURE " )"},
    {"a name cut short",
     [](PyObject* t) { return withEntry(t, "cWrapSubtract", capsuleNamed(kSubtractSigCut)); },
     "C function cWrapSubtract of api.vorlith has the wrong signature (expected " VORLITH_CWRAPSUBTRACT_SIGNATURE
     ", got struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, "
     "struct __pyx_t_3api_5model_5model_vec2)"},
    {"another record type",
     [](PyObject* t) { return withEntry(t, "cWrapSubtractInPlace", capsuleNamed(kFloatSig)); },
     "C function cWrapSubtractInPlace of api.vorlith has the wrong signature (expected "
     VORLITH_CWRAPSUBTRACTINPLACE_SIGNATURE ", got struct vec2 (struct vec2, struct vec2))"},
    {"the other entry's signature",
     [](PyObject* t) { return withEntry(t, "cWrapSubtractInPlace", capsuleNamed(kSubtractSig)); },
     "C function cWrapSubtractInPlace of api.vorlith has the wrong signature (expected "
     VORLITH_CWRAPSUBTRACTINPLACE_SIGNATURE ", got " VORLITH_CWRAPSUBTRACT_SIGNATURE ")"},
    {"an unnamed capsule",
     [](PyObject* t) { return withEntry(t, "cWrapSubtract", capsuleNamed(nullptr)); },
     "C function cWrapSubtract of api.vorlith has the wrong signature (expected " VORLITH_CWRAPSUBTRACT_SIGNATURE
     ", got no name)"},
    {"not a capsule",
     [](PyObject* t) { return withEntry(t, "cWrapSubtract", PyLong_FromLong(1)); },
     "api.vorlith.__pyx_capi__['cWrapSubtract'] is not a capsule"},
    {"a missing entry",
     [](PyObject* t) {
         // cWrapSubtract stays valid in this row, yet the test wants both pointers null: a partly
         // matching table must not fill one of them.
         PyDict_DelItemString(t, "cWrapSubtractInPlace");
         Py_INCREF(t);
         return t;
     },
     "api.vorlith does not export the C function cWrapSubtractInPlace"},
    {"a table that is not a dict",
     [](PyObject*) { return PyList_New(0); },
     "api.vorlith has no __pyx_capi__ dict"},
    {"no table", [](PyObject*) -> PyObject* { return nullptr; }, "api.vorlith has no __pyx_capi__ dict"},
};

TEST_F(CapiTest, RefusesATableThatDoesNotMatch) {
    PyObject* module = PyImport_ImportModule("api.vorlith");
    ASSERT_NE(nullptr, module);
    PyObject* original = PyObject_GetAttrString(module, "__pyx_capi__");
    ASSERT_NE(nullptr, original);
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        // Rows alter a shallow copy, which keeps the original dict intact for restoring.
        PyObject* copy = PyDict_Copy(original);
        PyObject* published = r.change(copy);
        // The change returned a reference of its own, so the copy can go even when it is the
        // object being published.
        Py_DECREF(copy);
        if (published) {
            ASSERT_EQ(0, PyObject_SetAttrString(module, "__pyx_capi__", published));
            Py_DECREF(published);
        } else {
            ASSERT_EQ(0, PyObject_DelAttrString(module, "__pyx_capi__"));
        }
        vorlith_capi out{};
        std::string type;
        EXPECT_EQ(-1, vorlith_import_capi(&out));
        EXPECT_EQ(r.message, embedded::takeError(&type));
        EXPECT_EQ(reinterpret_cast<PyTypeObject*>(PyExc_ImportError)->tp_name, type);
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(out.cWrapSubtract));
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(out.cWrapSubtractInPlace));
        // Restored inside the loop so that each row starts from the genuine table; this also
        // recreates the attribute after the row that deletes it.
        ASSERT_EQ(0, PyObject_SetAttrString(module, "__pyx_capi__", original));
    }
    Py_DECREF(original);
    Py_DECREF(module);
    // A fresh import must succeed after all the refusals, which shows that none of them leaves a
    // lasting effect.
    vorlith_capi again{};
    EXPECT_EQ(0, vorlith_import_capi(&again)) << embedded::takeError();
}

}  // namespace
