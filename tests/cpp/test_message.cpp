// Messages put together from parts read exactly as the interpreter's own
// formatting makes them from the equivalent format: cuts that fall inside a
// UTF-8 sequence, undecodable bytes, numbers at their limits, str objects.
#include "modkit/interp/message.h"

#include <gtest/gtest.h>

#include <string>

#include "modkit/interp/text.h"
#include "modkit/ref.h"
#include "tests/cpp/embedded.h"

namespace {

using namespace modkit;
using namespace modkit::interp;

// Builds each text twice, once from parts and once through the interpreter's formatting, and hands
// both new references to expectSame, which owns them from then on and compares type and value. The
// raising test compares the text and type of two errors instead. The helper here only words
// failure reports, so it drops any error of its own and falls back to a placeholder.
std::string shown(PyObject* o) {
    Ref r = Ref::steal(o ? PyObject_Repr(o) : nullptr);
    const char* text = r ? interp::utf8(r.get()) : nullptr;
    PyErr_Clear();
    return text ? text : "<null>";
}

// Takes ownership of both arguments, so callers pass freshly made objects and release nothing.
void expectSame(PyObject* ours, PyObject* theirs) {
    Ref a = Ref::adopt(ours), b = Ref::adopt(theirs);
    ASSERT_TRUE(a && b) << embedded::takeError();
    // Checked apart from the value, because in Python 2 a str and a unicode object with the same
    // ASCII text compare equal.
    EXPECT_EQ(Py_TYPE(a.get()), Py_TYPE(b.get()));
    // Compared with 1 because the call returns -1 on an error, which must fail as well.
    EXPECT_EQ(PyObject_RichCompareBool(a.get(), b.get(), Py_EQ), 1) << shown(a.get()) << " vs " << shown(b.get());
}

class Message : public ::testing::Test {
protected:
    void SetUp() override { embedded::start(); }
};

TEST_F(Message, TextsCutAsPrecisionCutsThem) {
    struct Case {
        const char* text;
        // Has to equal the precision written in format, or the two sides would cut at different
        // bytes.
        std::size_t limit;
        const char* format;
    };
    const Case cases[] = {
        {"abcdefghij", 4, "<%.4s>"},           // plain cut
        {"abc", 10, "<%.10s>"},                // shorter than the limit
        {"", 5, "<%.5s>"},                     // empty
        {"\xc3\xa9\xc3\xa9", 3, "<%.3s>"},     // inside a two-byte sequence
        {"ab\xe2\x82\xac", 4, "<%.4s>"},       // inside a three-byte sequence
        {"a\xff" "b\xfe", 4, "<%.4s>"},        // bytes that decode to nothing
        {"x\xed\xa0\x80y", 5, "<%.5s>"},       // an encoded surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        expectSame(messageText({"<", cut(c.text, c.limit), ">"}), interp::textFormat(c.format, c.text));
    }
    // Two undecodable ends side by side, each part decoded on its own.
    expectSame(messageText({cut("\xc3\xa9\xc3", 3), cut("\xa9z", 2)}), interp::textFormat("%.3s%.2s", "\xc3\xa9\xc3", "\xa9z"));
    expectSame(messageText({"whole \xc3\xa9 text"}), interp::textFormat("%s", "whole \xc3\xa9 text"));
}

TEST_F(Message, NumbersAsZdWritesThem) {
    // The lowest value has no positive counterpart in its type, so a conversion that simply
    // negated it would overflow.
    const Py_ssize_t numbers[] = {0, 1, -1, 42, PY_SSIZE_T_MAX, PY_SSIZE_T_MIN};
    for (Py_ssize_t n : numbers) {
        SCOPED_TRACE(n);
        expectSame(messageText({"(", n, " given)"}), interp::textFormat("(%zd given)", n));
    }
    // Parts accept different integer types, while %zd reads a Py_ssize_t from the variable
    // arguments, hence the explicit types on the right.
    expectSame(messageText({std::size_t{7}, "/", 3}), interp::textFormat("%zd/%zd", Py_ssize_t{7}, Py_ssize_t{3}));
}

#if PY_MAJOR_VERSION >= 3
TEST_F(Message, StrObjectsAsUWritesThem) {
    // A lone surrogate has no strict UTF-8 form, so this row needs the str object itself to be
    // joined in, not its encoded bytes.
    const Py_UCS2 surrogate[] = {0xdc80, 'x'};
    Ref objects[] = {
        Ref::steal(PyUnicode_FromString("nope")),
        Ref::steal(PyUnicode_FromString("n\xc3\xa9")),
        Ref::steal(PyUnicode_FromString("\xf0\x9f\x99\x82 wide")),
        Ref::steal(PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, surrogate, 2)),
        Ref::steal(PyUnicode_FromString("")),
    };
    for (const Ref& o : objects) {
        ASSERT_TRUE(o);
        // The cut at 2 keeps the f and the first byte of a two-byte letter, so an undecodable end
        // sits next to a str object.
        expectSame(messageText({cut("f\xc3\xa9", 2), "() '", MessagePart::text(o.get()), "'"}),
                   interp::textFormat("%.2s() '%U'", "f\xc3\xa9", o.get()));
    }
}
#endif

TEST_F(Message, RaisedAsPyErrFormatRaises) {
    // The limit of 200 exceeds the name, so both sides read "wrapSubtract() takes at least 2
    // positional arguments (1 given)".
    raiseMessage(PyExc_TypeError, {cut("wrapSubtract", 200), "() takes at least ", 2, " positional arguments (", 1, " given)"});
    std::string ourType;
    // Taken before PyErr_Format runs, since the second error would otherwise replace the first.
    const std::string ours = embedded::takeError(&ourType);
    PyErr_Format(PyExc_TypeError, "%.200s() takes at least %zd positional arguments (%zd given)", "wrapSubtract",
                 Py_ssize_t{2}, Py_ssize_t{1});
    std::string theirType;
    const std::string theirs = embedded::takeError(&theirType);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ourType, theirType);
}

}  // namespace
