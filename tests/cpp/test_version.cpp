// The initialisers' interpreter version check, run against faked running versions.
#include "modkit/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/embedded.h"

namespace {

/// Runs checkVersion with the warnings recorded (or, with asErrors, raised).
struct Checked {
    int result;
    // Stays empty under the 'error' filter, because a warning raised as an exception is not added
    // to the recorded list.
    std::vector<std::string> warnings;  // "Category: text"
    std::string error;                  // "Type: text" of the pending exception, if any
};

// `_caught` and `_seen` are globals of `__main__`, so the separate Python snippets and the C API
// calls below share them. Each call replaces both. The 'always' filter records a repeated warning
// again instead of dropping it as already shown.
Checked check(const char* running, bool asErrors, const char* module = "api.vorlith") {
    PyRun_SimpleString(asErrors ? "import warnings\n"
                                  "_caught = warnings.catch_warnings(record=True)\n"
                                  "_seen = _caught.__enter__()\n"
                                  "warnings.simplefilter('error')\n"
                                : "import warnings\n"
                                  "_caught = warnings.catch_warnings(record=True)\n"
                                  "_seen = _caught.__enter__()\n"
                                  "warnings.simplefilter('always')\n");
    Checked c{};
    c.result = modkit::checkVersion(module, running);
    // The exception is taken before the Python calls below, which must not run with one pending.
    if (PyErr_Occurred()) {
        std::string type;
        std::string text = embedded::takeError(&type);
        c.error = type + ": " + text;
    }
    PyObject* main = PyImport_AddModule("__main__");  // borrowed
    PyObject* seen = PyObject_GetAttrString(main, "_seen");
    for (Py_ssize_t i = 0; seen && i < PyList_Size(seen); ++i) {
        PyObject* w = PyList_GetItem(seen, i);  // borrowed
        PyObject* category = PyObject_GetAttrString(w, "category");
        PyObject* message = PyObject_GetAttrString(w, "message");
        PyObject* text = message ? PyObject_Str(message) : nullptr;
        // The text is copied into a std::string here, so the references can be dropped right
        // after. `tp_name` includes the "exceptions." prefix on Python 2 but not on Python 3;
        // `mismatch` reads it the same way, so the two compare equal on both.
        c.warnings.push_back(std::string(reinterpret_cast<PyTypeObject*>(category)->tp_name) + ": " +
                             modkit::interp::utf8(text));
        Py_XDECREF(text);
        Py_XDECREF(message);
        Py_XDECREF(category);
    }
    Py_XDECREF(seen);
    // Puts the earlier filters back; otherwise 'error' or 'always' would outlast this call.
    PyRun_SimpleString("_caught.__exit__(None, None, None)\n");
    return c;
}

/// The version built for, "2.7" or "3.12".
std::string built() { return std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION); }

// `running` is the version as the message reports it, so a running "3.1.4" is passed here as
// "3.1".
std::string mismatch(const std::string& running, const std::string& module = "api.vorlith") {
    return std::string(reinterpret_cast<PyTypeObject*>(PyExc_RuntimeWarning)->tp_name) + ": compiletime version " +
           built() + " of module '" + module + "' does not match runtime version " + running;
}

class VersionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since `check` needs a live interpreter.
    static void SetUpTestSuite() { embedded::start(); }
};

// What follows the minor number is never a digit here: a dot, "rc1", "+" or the end of the string.
// Built for 3.12, "3.12rc1" and "3.12+" both match.
TEST_F(VersionTest, MatchingVersionsDoNotWarn) {
    for (const std::string& running : {built() + ".18 (default, Jan  1 2024, 00:00:00) \n[GCC 12.2.0]",
                                       built() + ".3", built(), built() + "rc1", built() + "+"}) {
        SCOPED_TRACE(running);
        for (bool asErrors : {false, true}) {
            Checked c = check(running.c_str(), asErrors);
            EXPECT_EQ(0, c.result);
            EXPECT_TRUE(c.warnings.empty());
            EXPECT_EQ("", c.error);
        }
    }
}

// Built for 3.12, the first two cases run as "3.120.1" and "3.121", reported as "3.120" and
// "3.121". A lone "2" is reported as it stands. The fixed versions must differ from the one built
// for, or no warning comes.
TEST_F(VersionTest, OtherVersionsWarnAndGoOn) {
    // (running version string, the major.minor reported): a longer minor
    // number with the same first digits is another version.
    const std::pair<std::string, std::string> cases[] = {
        {built() + "0.1 (default)", built() + "0"}, {built() + "1", built() + "1"},
        {"3.1.4 (default)", "3.1"}, {"2.6.9", "2.6"}, {"3.7.0", "3.7"}, {"2.8", "2.8"}, {"2", "2"},
        {"4.0.0", "4.0"},
    };
    for (const auto& running : cases) {
        SCOPED_TRACE(running.first);
        Checked c = check(running.first.c_str(), false);
        EXPECT_EQ(0, c.result);
        // An assert, so that `warnings[0]` is not read from an empty list.
        ASSERT_EQ(1u, c.warnings.size());
        EXPECT_EQ(mismatch(running.second), c.warnings[0]);
        EXPECT_EQ("", c.error);
    }
}

// The same text arrives as the pending exception, and the -1 tells the caller to stop.
TEST_F(VersionTest, WarningsAsErrorsFail) {
    Checked c = check("3.1.4", true);
    EXPECT_EQ(-1, c.result);
    EXPECT_EQ(mismatch("3.1"), c.error);
}

TEST_F(VersionTest, ModuleNameCutAt100Characters) {
    // Of the 150 characters the first 100 are kept, and the rest of the message still follows them
    // whole.
    const std::string longName(150, 'm');
    Checked c = check("3.1", false, longName.c_str());
    ASSERT_EQ(1u, c.warnings.size());
    EXPECT_EQ(mismatch("3.1", longName.substr(0, 100)), c.warnings[0]);
}

}  // namespace
