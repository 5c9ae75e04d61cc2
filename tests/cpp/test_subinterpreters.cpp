// Both modules in an embedding program that makes more interpreters with
// Py_NewInterpreter: only the first interpreter to make a module has it; in
// any other its import (Python 3) or, where the interpreter serves the import
// from its copy of the first module without running the initialiser
// (Python 2), every call of it fails with the ImportError naming why, and the
// first interpreter's modules and results stay as they were. Each case runs
// in a process of its own (one test binary run per case).
#include <gtest/gtest.h>

#include <string>

#include "modkit/interp/version.h"
#include "tests/cpp/embedded.h"

namespace {

using modkit::Ref;

const char* const kModules[] = {"api.vorlith", "plugin.deformRegion.quandel"};

// Imports each module and calls it; the outcome of each, as text.
const char kUse[] = R"(
import sys
result = []
for name in ('api.vorlith', 'plugin.deformRegion.quandel'):
    try:
        module = __import__(name, fromlist=['_'])
    except ImportError as e:
        result.append(('import refused', str(e), name in sys.modules))
        continue
    try:
        if name == 'api.vorlith':
            from panda3d.core import Vec2
            d = module.wrapSubtract(Vec2(0.95, 0.2), Vec2(0.05, 0.1))
            result.append(('called', round(d[0], 6), round(d[1], 6)))
        else:
            result.append(('called', module.filterMeshes(['a', 'b'], type('S', (), {'meshes': [1]}))))
    except ImportError as e:
        result.append(('call refused', str(e)))
result = repr(result)
)";

// The main interpreter's results, read through its own namespaces: a painter
// and a deform rebound there must be the ones used.
const char kResults[] = R"(
from api import vorlith
from plugin.deformRegion import quandel
from editor.painters import RecordingPainter
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2

made, seen = [], []
class Host(object):
    def __init__(self, **attrs):
        self.__dict__.update(attrs)
def painter(image):
    made.append(RecordingPainter(image))
    return made[-1]
vorlith.PNMPainter, oldPainter = painter, vorlith.PNMPainter
quandel.deform, oldDeform = Host(sandDeform=lambda *args: seen.append(args)), quandel.deform
try:
    vorlith.drawTex(EditorWindow(16, 8), [vorlith.lineDrawer(Vec2(0.9, 0.1), Vec2(0.1, 0.2), None)])
    quandel.apply(None, None, 'mesh', 'region', 0.1, 0.25)
finally:
    vorlith.PNMPainter, quandel.deform = oldPainter, oldDeform
result = repr((made[0].calls, vorlith.wrapSubtract(Vec2(0.95, 0.2), Vec2(0.05, 0.1))[0], seen))
)";

/// Runs `code` in the current interpreter with the tree on sys.path: the
/// text it leaves in `result`, or the exception it raised.
std::string run(const char* code) {
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    Ref dir = Ref::steal(modkit::interp::text(embedded::treeDir()));
    if (!sys || !dir) return "raised " + embedded::takeError();
    PyObject* path = PySys_GetObject(const_cast<char*>("path"));  // borrowed
    if (!PySequence_Contains(path, dir.get())) PyList_Insert(path, 0, dir.get());
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    Ref ran = Ref::steal(PyRun_String(code, Py_file_input, globals.get(), globals.get()));
    if (!ran) {
        std::string type;
        std::string text = embedded::takeError(&type);
        return "raised " + type + ": " + text;
    }
    PyObject* result = PyDict_GetItemString(globals.get(), "result");  // borrowed
    const char* utf8 = result ? modkit::interp::utf8(result) : nullptr;
    return utf8 ? utf8 : "no result";
}

/// Runs `code` in a new interpreter, ends it and comes back to `home`.
std::string runInNewInterpreter(PyThreadState* home, const char* code) {
    PyThreadState* sub = Py_NewInterpreter();
    if (!sub) return "no interpreter";
    std::string outcome = run(code);
    Py_EndInterpreter(sub);
    PyThreadState_Swap(home);
    return outcome;
}

std::string refusal(const char* module) {
    return std::string("module ") + module +
           " can be loaded in only one interpreter of a process, and another interpreter of this process has loaded it";
}

/// What kUse reports where the modules are another interpreter's.
std::string refused() {
    std::string items;
    for (const char* module : kModules) {
        if (!items.empty()) items += ", ";
        items += modkit::interp::kPython3 ? "('import refused', '" + refusal(module) + "', False)"
                                          : "('call refused', '" + refusal(module) + "')";
    }
    return "[" + items + "]";
}

const char kUsed[] = "[('called', -0.1, 0.1), ('called', ['b'])]";

Ref copied(PyObject* dict) { return Ref::steal(PyDict_Copy(dict)); }

bool same(const Ref& before, PyObject* now) { return PyObject_RichCompareBool(before.get(), now, Py_EQ) == 1; }

TEST(Subinterpreters, OthersAreRefusedAndTheFirstKeepsItsModules) {
    embedded::start();
    PyThreadState* home = PyThreadState_Get();
    ASSERT_EQ(kUsed, run(kUse));
    const std::string expected = run(kResults);
    ASSERT_NE(0u, expected.rfind("raised", 0)) << expected;
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    Ref namespaces[] = {copied(PyModule_GetDict(PyDict_GetItemString(modules, kModules[0]))),
                        copied(PyModule_GetDict(PyDict_GetItemString(modules, kModules[1])))};
    Ref imported = copied(modules);
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(refused(), runInNewInterpreter(home, kUse));
        ASSERT_TRUE(same(imported, modules)) << "sys.modules changed";
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(same(namespaces[k], PyModule_GetDict(PyDict_GetItemString(modules, kModules[k]))))
                << kModules[k] << "'s globals changed";
        }
        ASSERT_EQ(expected, run(kResults));
    }
}

TEST(Subinterpreters, AFirstSubinterpreterKeepsTheModulesAfterItEnds) {
    embedded::start();
    PyThreadState* home = PyThreadState_Get();
    EXPECT_EQ(kUsed, runInNewInterpreter(home, kUse));
    EXPECT_EQ(refused(), run(kUse));
    // A later interpreter may be made where the first one was.
    for (int cycle = 0; cycle < 3; ++cycle) EXPECT_EQ(refused(), runInNewInterpreter(home, kUse));
}

}  // namespace
