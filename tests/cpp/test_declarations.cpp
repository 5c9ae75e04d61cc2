// Declarations that would fail only at run time are refused by the compiler:
// a default given as a raw pointer (a constant's object is made at import,
// after the declaration), a temporary owner passed where a borrowed pointer
// is taken, an owner stolen twice. And a default read from a constant is that
// constant's object once the module is imported.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "modkit/args.h"
#include "modkit/module.h"
#include "tests/cpp/embedded.h"

namespace {

using namespace modkit;

// --- what compiles ---------------------------------------------------------

template <class, class = void>
struct OptionalTakes : std::false_type {};
template <class T>
struct OptionalTakes<T, std::void_t<decltype(optional("b", std::declval<T>()))>> : std::true_type {};

template <class, class = void>
struct Stealable : std::false_type {};
template <class T>
struct Stealable<T, std::void_t<decltype(Ref::steal(std::declval<T>()))>> : std::true_type {};

// Defaults: a constant (an lvalue: it is registered and made at import) or a
// named singleton; nothing that is already a pointer, nor a temporary.
static_assert(OptionalTakes<const IntConstant&>::value);
static_assert(OptionalTakes<const Name&>::value);
static_assert(OptionalTakes<Singleton>::value);
static_assert(!OptionalTakes<PyObject*>::value, "a raw pointer is null until the import");
static_assert(!OptionalTakes<Borrowed>::value);
static_assert(!OptionalTakes<std::nullptr_t>::value);
static_assert(!OptionalTakes<IntConstant&&>::value, "a temporary constant is gone by the import");
static_assert(!OptionalTakes<const char*>::value, "a literal would make a temporary Name");
static_assert(!OptionalTakes<bool>::value);
static_assert(!OptionalTakes<Ref&>::value, "an owner converts to a pointer, which is no default");
static_assert(!OptionalTakes<Kept&>::value);
static_assert(!std::is_constructible_v<Param, const char*, PyObject*>);
static_assert(!std::is_constructible_v<Default, PyObject*>);

// Owners as borrowed pointers: an lvalue converts (it outlives the call it is
// passed to), a temporary does not (its reference is dropped at the end of the
// full expression, the callee's pointer with it).
static_assert(std::is_convertible_v<Ref&, Borrowed>);
static_assert(std::is_convertible_v<const Ref&, Borrowed>);
static_assert(!std::is_convertible_v<Ref, Borrowed>);
static_assert(!std::is_convertible_v<Ref&&, Borrowed>);
static_assert(!std::is_convertible_v<const Ref&&, Borrowed>);
static_assert(std::is_convertible_v<Kept&, Borrowed>);
static_assert(std::is_convertible_v<const Kept&, Borrowed>);
static_assert(!std::is_convertible_v<Kept&&, Borrowed>);
// Never the other way, and never an owner from a conversion.
static_assert(!std::is_convertible_v<Borrowed, Ref>);
static_assert(!std::is_constructible_v<Ref, Kept&>);
static_assert(!std::is_convertible_v<Ref&, bool> && !std::is_convertible_v<Kept&, bool>, "truth stays explicit");
static_assert(std::is_constructible_v<bool, Ref&> && std::is_constructible_v<bool, Ref>, "as it is in a condition");

// Stealing takes a new reference from the C API, never one an owner holds.
static_assert(Stealable<PyObject*>::value);
static_assert(!Stealable<Ref&>::value, "two owners of one reference");
static_assert(!Stealable<const Ref&>::value);
static_assert(!Stealable<Ref&&>::value);
static_assert(!Stealable<Kept&>::value);

// The conversions cost nothing: both types stay a bare pointer.
static_assert(sizeof(Ref) == sizeof(PyObject*) && sizeof(Kept) == sizeof(PyObject*));

// --- what a declaration's defaults become at import ---------------------------

const IntConstant kSeven{7};
const Name nFallback{"fallback"};
Signature<5> sig{"f", {"a", optional("seven", kSeven), optional("name", nFallback), optional("no", Singleton::False),
                       optional("absent")}};

/// The signature's owner, as a function's declaration owns its signature.
class Owner final : public Declaration {
public:
    Owner() noexcept : Declaration(Stage::Defaults, prepareAs<Owner>) {}

private:
    friend class Declaration;
    bool prepare() {
        sig.resolveDefaults();
        return true;
    }
};
Owner owner;

const ModuleInfo kModule{"decltest", "pkg.decltest", "pkg\\decltest.cpp", "init pkg.decltest"};

TEST(Declarations, DefaultsAreTheImportedObjects) {
    embedded::start();
    Ref module = Ref::steal(interp::completeModule(
        [] { return initialise(kModule, [](ModuleInit&) { return ok(); }); }, kModule.dotted));
    ASSERT_TRUE(module) << embedded::takeError();
    ASSERT_TRUE(kSeven.get());
    Ref one = Ref::steal(PyLong_FromLong(1));
    // Both ways a call leaves parameters out: f(1) and f(a=1), as the entry point receives them.
#if PY_MAJOR_VERSION >= 3
    Ref names = Ref::steal(PyTuple_Pack(1, Ref::steal(PyUnicode_FromString("a")).get()));
    PyObject* const stack[] = {one.get()};
    const interp::Arguments calls[] = {{stack, 1, nullptr}, {stack, 0, names.get()}};
#else
    Ref justOne = Ref::steal(PyTuple_Pack(1, one.get()));
    Ref none = Ref::steal(PyTuple_New(0));
    Ref aIsOne = Ref::steal(PyDict_New());
    ASSERT_EQ(PyDict_SetItemString(aIsOne.get(), "a", one.get()), 0);
    const interp::Arguments calls[] = {{justOne.get(), nullptr}, {none.get(), aIsOne.get()}};
#endif
    for (const interp::Arguments& args : calls) {
        Maybe<std::array<Borrowed, 5>> values = sig.parse(args);
        ASSERT_TRUE(values.ok()) << embedded::takeError();
        EXPECT_EQ((*values)[0], one.get());
        EXPECT_EQ((*values)[1], kSeven.get());
        EXPECT_EQ((*values)[2], nFallback.get());
        EXPECT_EQ((*values)[3], Py_False);
        EXPECT_EQ((*values)[4], nullptr);
    }
}

}  // namespace
