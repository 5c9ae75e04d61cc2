// C++ benchmarks: the C-level entry points through their capsule pointers
// against the same subtraction inlined, and splineSplit against its floor (the
// Vec2 additions and scalar multiplications it has to make, done through the
// number protocol in a tight loop).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/vorlith_capi.h"
#include "modkit/ref.h"

// Heap allocations of the whole process, counted while the entry points are
// checked: every malloc, calloc and realloc comes through here.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocations{0};
inline void noteAllocation() {
    if (countingAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t n) {
    noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    noteAllocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
    noteAllocation();
    return __libc_realloc(p, n);
}

namespace {

using modkit::Ref;
using vec2 = vorlith_vec2;

vorlith_capi capi;
Ref splineSplit;  // api.vorlith.splineSplit
Ref vec2Type;     // panda3d.core.Vec2

inline vec2 inlineWrapSubtract(vec2 p1, vec2 p2) {
    vec2 d{p1.x - p2.x, p1.y - p2.y};
    if (d.x > 0.5f) d.x -= 1.0f;
    else if (d.x < -0.5f) d.x += 1.0f;
    return d;
}

// Inputs cycle through a small table so neither version can fold them.
const vec2 kPoints[4] = {{0.95f, 0.2f}, {0.05f, 0.1f}, {0.4f, 0.7f}, {0.6f, 0.3f}};

/// Independent calls, results summed: throughput, as a host loop over many pairs.
template <class F>
void runWrapSum(benchmark::State& state, F subtract) {
    unsigned i = 0;
    vec2 acc{0, 0};
    for (auto _ : state) {
        vec2 d = subtract(kPoints[i & 3], kPoints[(i + 1) & 3]);
        acc.x += d.x;
        acc.y += d.y;
        benchmark::DoNotOptimize(acc);
        ++i;
    }
}

/// Each result feeds the next call: latency, as a walk along a chain of points.
template <class F>
void runWrapChain(benchmark::State& state, F subtract) {
    unsigned i = 0;
    vec2 p = kPoints[0];
    for (auto _ : state) {
        p = subtract(kPoints[i & 3], p);
        benchmark::DoNotOptimize(p);
        ++i;
    }
}

void BM_cWrapSubtract_sum_capsule(benchmark::State& state) {
    auto fn = capi.cWrapSubtract;  // the pointer as a host module keeps it
    runWrapSum(state, fn);
}
void BM_cWrapSubtract_sum_inlined(benchmark::State& state) { runWrapSum(state, inlineWrapSubtract); }
void BM_cWrapSubtract_chain_capsule(benchmark::State& state) {
    auto fn = capi.cWrapSubtract;
    runWrapChain(state, fn);
}
void BM_cWrapSubtract_chain_inlined(benchmark::State& state) { runWrapChain(state, inlineWrapSubtract); }

Ref loop8() {
    Ref list = Ref::steal(PyList_New(8));
    for (int k = 0; k < 8; ++k) {
        double a = k * M_PI / 4;
        PyList_SET_ITEM(list.get(), k, PyObject_CallFunction(vec2Type.get(), const_cast<char*>("dd"), 0.5 + 0.3 * std::cos(a),
                                                             0.5 + 0.3 * std::sin(a)));
    }
    return list;
}

void BM_splineSplit_8x16(benchmark::State& state) {
    Ref loop = loop8();
    Ref args = Ref::steal(Py_BuildValue("(OOdi)", loop.get(), Py_True, 0.0, 16));
    for (auto _ : state) {
        Ref out = Ref::steal(PyObject_Call(splineSplit.get(), args.get(), nullptr));
        if (!out) state.SkipWithError("splineSplit failed");
    }
}

/// 8 segments x 16 steps: per segment two additions and two in-place scalings
/// (the tangents), per step three scalings and three additions (the weighted
/// sum and the offset from the start point).
void BM_splineSplit_floor(benchmark::State& state) {
    Ref loop = loop8();
    Ref a = Ref::borrow(PyList_GET_ITEM(loop.get(), 0));
    Ref b = Ref::borrow(PyList_GET_ITEM(loop.get(), 1));
    Ref weight = Ref::steal(PyFloat_FromDouble(0.25));
    for (auto _ : state) {
        for (int seg = 0; seg < 8; ++seg) {
            for (int k = 0; k < 2; ++k) {
                Ref sum = Ref::steal(PyNumber_Add(a.get(), b.get()));
                Ref scaled = Ref::steal(PyNumber_InPlaceMultiply(sum.get(), weight.get()));
            }
            for (int step = 0; step < 16; ++step) {
                Ref m1 = Ref::steal(PyNumber_Multiply(a.get(), weight.get()));
                Ref m2 = Ref::steal(PyNumber_Multiply(b.get(), weight.get()));
                Ref m3 = Ref::steal(PyNumber_Multiply(a.get(), weight.get()));
                Ref s1 = Ref::steal(PyNumber_Add(m1.get(), m2.get()));
                Ref s2 = Ref::steal(PyNumber_Add(s1.get(), m3.get()));
                Ref p = Ref::steal(PyNumber_Add(a.get(), s2.get()));
                benchmark::DoNotOptimize(p.get());
            }
        }
    }
}

BENCHMARK(BM_cWrapSubtract_sum_capsule);
BENCHMARK(BM_cWrapSubtract_sum_inlined);
BENCHMARK(BM_cWrapSubtract_chain_capsule);
BENCHMARK(BM_cWrapSubtract_chain_inlined);
BENCHMARK(BM_splineSplit_8x16);
BENCHMARK(BM_splineSplit_floor);

/// Heap allocations made by a million calls of each C-level entry point.
long entryPointAllocations() {
    vec2 out{0, 0};
    allocations = 0;
    countingAllocations = true;
    for (unsigned i = 0; i < 1000000; ++i) {
        out = capi.cWrapSubtract(kPoints[i & 3], out);
        capi.cWrapSubtractInPlace(kPoints[(i + 1) & 3], out, &out);
        benchmark::DoNotOptimize(out);
    }
    countingAllocations = false;
    return allocations;
}

/// Starts the interpreter under this program's name (sys.executable, and the
/// prefix search when PYTHONHOME is unset, start from it).
bool startInterpreter(const char* argv0) {
#if PY_MAJOR_VERSION >= 3
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.parse_argv = 0;
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, argv0);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        std::fprintf(stderr, "bench_native: the interpreter did not start: %s\n",
                     status.err_msg ? status.err_msg : "(no reason given)");
        return false;
    }
#else
    static char name[4096];  // kept: the interpreter holds on to it
    std::snprintf(name, sizeof name, "%s", argv0);
    Py_SetProgramName(name);
    Py_Initialize();
#endif
    return true;
}

/// The importable tree's path as a str object.
Ref treePath() {
#if PY_MAJOR_VERSION >= 3
    return Ref::steal(PyUnicode_DecodeFSDefault(TREE_DIR));
#else
    return Ref::steal(PyString_FromString(TREE_DIR));
#endif
}

bool setUp() {
    PyObject* path = PySys_GetObject(const_cast<char*>("path"));  // borrowed
    Ref tree = treePath();
    if (!path || !tree || PyList_Insert(path, 0, tree.get()) < 0) return false;
    if (vorlith_import_capi(&capi) < 0) return false;
    Ref vorlith = Ref::steal(PyImport_ImportModule("api.vorlith"));
    Ref core = Ref::steal(PyImport_ImportModule("panda3d.core"));
    if (!vorlith || !core) return false;
    splineSplit = Ref::steal(PyObject_GetAttrString(vorlith.get(), "splineSplit"));
    vec2Type = Ref::steal(PyObject_GetAttrString(core.get(), "Vec2"));
    return splineSplit && vec2Type;
}

}  // namespace

/// The console report, plus the ratios that matter, each measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("cWrapSubtract via capsule / inlined, summed", "BM_cWrapSubtract_sum_capsule",
              "BM_cWrapSubtract_sum_inlined", 1.5);
        ratio("cWrapSubtract via capsule / inlined, chained", "BM_cWrapSubtract_chain_capsule",
              "BM_cWrapSubtract_chain_inlined", 1.5);
        ratio("splineSplit 8x16 / its C++ floor", "BM_splineSplit_8x16", "BM_splineSplit_floor", 1.5);
    }

private:
    void ratio(const char* what, const std::string& num, const std::string& den, double target) {
        auto n = times_.find(num), d = times_.find(den);
        if (n == times_.end() || d == times_.end() || d->second <= 0) return;
        const double value = n->second / d->second;
        std::printf("%-48s %6.2f x  (target <= %.1f: %s)\n", what, value, target, value <= target ? "met" : "MISSED");
    }

    std::map<std::string, double> times_;
};

int main(int argc, char** argv) {
    if (!startInterpreter(argc > 0 ? argv[0] : "bench_native")) return 1;
    if (!setUp()) {
        PyErr_Print();
        return 1;
    }
    const long made = entryPointAllocations();
    std::printf("C-level entry points, heap allocations in 2,000,000 calls: %ld (target 0: %s)\n", made,
                made == 0 ? "met" : "MISSED");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
