// Error messages put together from their parts.
#include "modkit/interp/message.h"

#include <cstdio>
#include <cstring>

#include "modkit/interp/text.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

MessagePart::MessagePart(const char* text, std::size_t limit) noexcept : text_(text) {
    // "%.<n>s" reads no further than n bytes, nor past the terminator.
    size_ = limit == kWhole ? std::strlen(text) : strnlen(text, limit);
}

MessagePart::MessagePart(Py_ssize_t number) noexcept : number_(true) {
    const int n = std::snprintf(digits_, sizeof digits_, "%zd", number);
    size_ = n > 0 ? static_cast<std::size_t>(n) : 0;
}

MessagePart MessagePart::text(PyObject* str) noexcept {
    MessagePart part;
    if (!asciiTextOf(str, part.text_, part.size_)) part.object_ = str;
    return part;
}

namespace {

bool allAscii(std::initializer_list<MessagePart> parts, std::size_t& total) noexcept {
    total = 0;
    bool ascii = true;
    for (const MessagePart& p : parts) {
        if (p.object()) return false;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(p.bytes());
        // Python 2's str is bytes: every byte is taken as it is.
        if (kPython3) {
            for (std::size_t i = 0; i < p.size(); ++i) ascii = ascii && b[i] < 0x80;
        }
        total += p.size();
    }
    return ascii;
}

/// Each part made a str on its own, as each conversion decodes its own
/// bytes, then joined.
PyObject* joinedParts(std::initializer_list<MessagePart> parts) noexcept {
    Ref pieces = Ref::steal(PyList_New(0));
    if (!pieces) return nullptr;
    for (const MessagePart& p : parts) {
        const Borrowed given = p.object();
        Ref piece = given ? Ref::borrow(given)
                          : Ref::steal(textFromUtf8(p.bytes(), static_cast<Py_ssize_t>(p.size())));
        if (!piece || PyList_Append(pieces.get(), piece.get()) < 0) return nullptr;
    }
    Ref empty = Ref::steal(text(""));
    return empty ? joinTexts(empty.get(), pieces.get()) : nullptr;
}

}  // namespace

PyObject* messageText(std::initializer_list<MessagePart> parts) noexcept {
    std::size_t total;
    if (!allAscii(parts, total)) return joinedParts(parts);
    char* out = nullptr;
    PyObject* text = newAsciiText(static_cast<Py_ssize_t>(total), out);
    if (!text) return nullptr;
    for (const MessagePart& p : parts) {
        std::memcpy(out, p.bytes(), p.size());
        out += p.size();
    }
    return text;
}

void raiseMessage(PyObject* type, std::initializer_list<MessagePart> parts) noexcept {
    Ref text = Ref::steal(messageText(parts));
    if (text) PyErr_SetObject(type, text.get());
}

}  // namespace interp
}  // namespace modkit
