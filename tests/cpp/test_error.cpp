// The error idiom: operations throw with their caller's line, boundaries add
// the traceback entries, and a body of ours run inside another adds its own.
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
    Ref module = Ref::steal(interp::completeModule([] { return initialise(kModule, [](ModuleInit&) {}); }, kModule.dotted));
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
    const Ref owned[] = {Ref::steal(type), Ref::steal(value), Ref::steal(tb)};
    return entries;
}

const Name nMissing{"no_such_attribute"};
const Entry kOuter{"outer"};
const Entry kInner{"outer.<locals>.inner"};

int innerFailureLine = 0;

/// Takes its caller's line the way declarations' direct runs take it.
Ref inner(Sited<Borrowed> o) {
    return nested(kInner, o.line, [&] {
        innerFailureLine = __LINE__ + 1;
        return py::attr(o.value, nMissing);
    });
}

TEST(Boundary, EntryNamesTheFailingStatementsLine) {
    startModule();
    int failing = 0;
    PyObject* result = boundary(kOuter, [&] {
        Ref first = py::integer(1);
        failing = __LINE__ + 1;
        Ref missing = py::attr(first.get(), nMissing);
        return missing;
    });
    EXPECT_EQ(nullptr, result);
    ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_AttributeError));
    const std::vector<std::pair<std::string, int>> expected{{"pkg.errortest.outer", failing}};
    EXPECT_EQ(expected, takeEntries());
}

TEST(Boundary, NestedBodyAddsItsEntryThenGoesOnAtTheCallersLine) {
    startModule();
    int calling = 0;
    PyObject* result = boundary(kOuter, [&] {
        Ref none = modkit::none();
        calling = __LINE__ + 1;
        return inner(none.get());
    });
    EXPECT_EQ(nullptr, result);
    const std::vector<std::pair<std::string, int>> expected{{"pkg.errortest.outer", calling},
                                                           {"pkg.errortest.outer.inner", innerFailureLine}};
    EXPECT_EQ(expected, takeEntries());
}

TEST(Boundary, SuccessHandsOverTheResultWithNoError) {
    startModule();
    Ref result = Ref::steal(boundary(kOuter, [] { return py::integer(7); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(7, PyLong_AsLong(result.get()));
    EXPECT_FALSE(PyErr_Occurred());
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
