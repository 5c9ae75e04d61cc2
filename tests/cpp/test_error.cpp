// The error idiom: failing steps return through their callers, recording the
// line of each caller's own statement; boundaries add the traceback entries at
// the line recorded last, and a body of ours run inside another adds its own.
#include "modkit/error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "modkit/module.h"
#include "modkit/ops.h"
#include "tests/cpp/embedded.h"

namespace {

using namespace modkit;

const ModuleInfo kModule{"errortest", "pkg.errortest", "pkg\\errortest.cpp", "init pkg.errortest"};

void startModule() {
    embedded::start();
    static bool made = false;
    if (made) return;
    made = true;
    Ref module = Ref::steal(interp::completeModule([] { return initialise(kModule, [](ModuleInit&) { return ok(); }); }, kModule.dotted));
    ASSERT_TRUE(module);
    ASSERT_FALSE(PyErr_Occurred());
}

/// The pending exception's traceback entries, outermost first, as (name, line); clears the error.
std::vector<std::pair<std::string, int>> takeEntries() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    std::vector<std::pair<std::string, int>> entries;
    for (PyObject* t = tb; t; t = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(t)->tb_next)) {
        Ref frame = Ref::steal(PyObject_GetAttrString(t, "tb_frame"));
        Ref code = Ref::steal(PyObject_GetAttrString(frame.get(), "f_code"));
        Ref name = Ref::steal(PyObject_GetAttrString(code.get(), "co_name"));
        Ref line = Ref::steal(PyObject_GetAttrString(t, "tb_lineno"));
        entries.emplace_back(interp::utf8(name.get()), static_cast<int>(PyLong_AsLong(line.get())));
    }
    const Ref owned[] = {Ref::adopt(type), Ref::adopt(value), Ref::adopt(tb)};
    return entries;
}

const Name nMissing{"no_such_attribute"};
const Entry kOuter{"outer"};
const Entry kInner{"outer.<locals>.inner"};

// Lines of the statements below, found by the tests through these markers.
int innerFailing = 0, helperFailing = 0;

/// A function of ours run inside another: its entry at its own failing line.
Ref inner(Borrowed o) {
    return nested(kInner, [&]() -> Ref {
        innerFailing = __LINE__ + 1;
        return STEP(py::attr(o, nMissing));
    });
}

/// A helper without an entry of its own: its lines never reach a traceback.
Status helper(Borrowed o) {
    helperFailing = __LINE__ + 1;
    Ref missing = STEP(py::attr(o, nMissing));
    return ok();
}

/// A loop whose step fails: the step's statement is the body's failing one.
Status loopOver(Borrowed items, int& failing) {
    return py::forEach(items, [&](Borrowed item) -> Status {
        failing = __LINE__ + 1;
        STEP(py::attr(item, nMissing));
        return ok();
    });
}

using Entries = std::vector<std::pair<std::string, int>>;

struct Case {
    const char* what;
    PyObject* (*run)(int& failing);  // sets `failing` to the outer body's failing line
    Entries (*expected)(int failing);
};

Entries outerOnly(int failing) { return {{"pkg.errortest.outer", failing}}; }
Entries outerThenInner(int failing) {
    return {{"pkg.errortest.outer", failing}, {"pkg.errortest.outer.inner", innerFailing}};
}

const Case kCases[] = {
    {"a failing step in the body",
     [](int& failing) {
         return boundary(kOuter, [&]() -> Ref {
             Ref first = STEP(py::integer(1));
             failing = __LINE__ + 1;
             return STEP(py::attr(first.get(), nMissing));
         });
     },
     outerOnly},
    {"a nested body adds its entry, then the caller's line",
     [](int& failing) {
         return boundary(kOuter, [&]() -> Ref {
             Ref none = modkit::none();
             failing = __LINE__ + 1;
             Ref result = STEP(inner(none.get()));
             return result;
         });
     },
     outerThenInner},
    {"a helper's failure at the caller's statement",
     [](int& failing) {
         return boundary(kOuter, [&]() -> Ref {
             failing = __LINE__ + 1;
             STEP(helper(Py_None));
             return none();
         });
     },
     outerOnly},
    {"a loop's failing step keeps its line in the loop's statement",
     [](int& failing) {
         return boundary(kOuter, [&]() -> Ref {
             Ref items = STEP(py::listOf({Py_None}));
             STEP(loopOver(items.get(), failing));
             return none();
         });
     },
     outerOnly},
    {"a loop that cannot iterate fails at its own statement",
     [](int& failing) {
         return boundary(kOuter, [&]() -> Ref {
             Ref notIterable = STEP(py::integer(3));
             int unused = 0;
             failing = __LINE__ + 1;
             STEP(py::forEach(notIterable.get(), [&](Borrowed) -> Status {
                 ++unused;
                 return ok();
             }));
             return none();
         });
     },
     outerOnly},
};

TEST(Boundary, EntriesNameEachBodysOwnFailingStatement) {
    startModule();
    for (const Case& c : kCases) {
        int failing = 0;
        PyObject* result = c.run(failing);
        EXPECT_EQ(nullptr, result) << c.what;
        ASSERT_TRUE(PyErr_Occurred()) << c.what;
        EXPECT_EQ(c.expected(failing), takeEntries()) << c.what;
    }
}

TEST(Boundary, SuccessHandsOverTheResultWithNoError) {
    startModule();
    Ref result = Ref::steal(boundary(kOuter, []() -> Ref { return STEP(py::integer(7)); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(7, PyLong_AsLong(result.get()));
    EXPECT_FALSE(PyErr_Occurred());
}

TEST(Boundary, AFailingCallRunInsideAnotherBodysExitLeavesItsLine) {
    // What a finaliser does when it runs one of our functions while another
    // body is leaving: that body's recorded line must survive the inner boundary.
    startModule();
    failure::record(4242);
    PyObject* inner = boundary(kInner, []() -> Ref { return STEP(py::attr(Py_None, nMissing)); });
    EXPECT_EQ(nullptr, inner);
    PyErr_Clear();
    EXPECT_EQ(4242, failure::line);
}

TEST(Results, StepsGiveTheirValueOrFail) {
    startModule();
    auto twice = [](Maybe<int> m) -> Maybe<int> { return 2 * STEP(std::move(m)); };
    EXPECT_EQ(14, *twice(7));
    EXPECT_FALSE(twice(Maybe<int>()).ok());
    auto passes = [](Status s) -> Status {
        STEP(s);
        return ok();
    };
    EXPECT_TRUE(static_cast<bool>(passes(ok())));
    EXPECT_FALSE(static_cast<bool>(passes(Status())));
    EXPECT_FALSE(static_cast<bool>(passes(Status::failedInside())));
}

TEST(Entry, QualifiedNamesLoseTheirLocalsSteps) {
    startModule();
    const std::pair<const char*, const char*> rows[] = {
        {"f", "pkg.errortest.f"},
        {"Transformer.__call__", "pkg.errortest.Transformer.__call__"},
        {"drawTex.<locals>.transformer", "pkg.errortest.drawTex.transformer"},
        {"a.<locals>.b.<locals>.c", "pkg.errortest.a.b.c"},
    };
    for (const auto& row : rows) {
        const Entry entry(row.first);
        EXPECT_STREQ(row.second, entry.text()) << row.first;
        EXPECT_EQ(entry.text(), entry.text()) << "one address for the traceback cache";
    }
}

}  // namespace
