// Error messages put together from their parts, as PyErr_Format puts them
// together from "%s", "%.<n>s" and "%zd": the same text, without parsing a
// format at each failure. A failing call is a normal path, and formatting
// was the largest part of one.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "modkit/interp/version.h"

namespace modkit {
namespace interp {

/// One part of a message: a C text (UTF-8), whole or cut to at most `limit`
/// bytes as "%.<limit>s" cuts it; a number as "%zd" writes it; or, on
/// Python 3, a str object as "%U" writes it.
class MessagePart {
public:
    // Implicit, so that a message reads as its parts: {"takes ", n, " arguments"}.
    MessagePart(const char* text) noexcept : MessagePart(text, kWhole) {}
    MessagePart(const char* text, std::size_t limit) noexcept;
    MessagePart(Py_ssize_t number) noexcept;
    MessagePart(int number) noexcept : MessagePart(static_cast<Py_ssize_t>(number)) {}
    MessagePart(std::size_t number) noexcept : MessagePart(static_cast<Py_ssize_t>(number)) {}

    /// A str object's text, whole.
    static MessagePart text(PyObject* str) noexcept;

    const char* bytes() const noexcept { return number_ ? digits_ : text_; }
    std::size_t size() const noexcept { return size_; }
    /// A str object whose text is not at hand as ASCII bytes; null otherwise.
    PyObject* object() const noexcept { return object_; }

private:
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
    MessagePart() noexcept = default;

    const char* text_ = "";
    std::size_t size_ = 0;
    PyObject* object_ = nullptr;
    bool number_ = false;
    char digits_[24] = {};
};

/// `text` cut to at most `limit` bytes (positive): "%.<limit>s".
inline MessagePart cut(const char* text, std::size_t limit) noexcept { return MessagePart(text, limit); }

/// The message the parts make, as a new str; null with the error set.
PyObject* messageText(std::initializer_list<MessagePart> parts) noexcept;

/// Sets `type(message)`, the message the parts make, as PyErr_Format would.
[[gnu::cold]] void raiseMessage(PyObject* type, std::initializer_list<MessagePart> parts) noexcept;

}  // namespace interp
}  // namespace modkit
