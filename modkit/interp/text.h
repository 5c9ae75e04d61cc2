// Text: the interpreter's str type (bytes on Python 2, unicode on 3), which
// names, docstrings and messages are made of.
#pragma once

#include <cstdarg>

#include "modkit/interp/version.h"
#include "modkit/interp/message.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// A new str from UTF-8 text (ASCII on Python 2, as every name of ours is).
inline PyObject* text(const char* s) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_FromString(s);
#else
    return PyString_FromString(s);
#endif
}

/// A new str from `n` bytes of UTF-8 text.
inline PyObject* text(const char* s, Py_ssize_t n) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_FromStringAndSize(s, n);
#else
    return PyString_FromStringAndSize(s, n);
#endif
}

/// The interned str for `s`, as attribute and parameter names are kept.
inline PyObject* internedText(const char* s) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_InternFromString(s);
#else
    return PyString_InternFromString(s);
#endif
}

/// A new str made as printf makes text; %U and %S take objects on Python 3 only.
inline PyObject* textFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
#if PY_MAJOR_VERSION >= 3
    PyObject* r = PyUnicode_FromFormatV(format, args);
#else
    PyObject* r = PyString_FromFormatV(format, args);
#endif
    va_end(args);
    return r;
}

/// A new str of `size` characters, all ASCII, to be written at `chars`.
inline PyObject* newAsciiText(Py_ssize_t size, char*& chars) {
#if PY_MAJOR_VERSION >= 3
    PyObject* s = PyUnicode_New(size, 127);
    if (s) chars = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(s));
#else
    PyObject* s = PyString_FromStringAndSize(nullptr, size);
    if (s) chars = PyString_AS_STRING(s);
#endif
    return s;
}

/// A new str from `n` bytes as "%s" takes them: on Python 3 decoded as
/// UTF-8, each undecodable sequence replaced.
inline PyObject* textFromUtf8(const char* s, Py_ssize_t n) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_DecodeUTF8(s, n, "replace");
#else
    return PyString_FromStringAndSize(s, n);
#endif
}

/// `separator.join(texts)` for a list of str.
inline PyObject* joinTexts(PyObject* separator, PyObject* texts) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_Join(separator, texts);
#else
    return _PyString_Join(separator, texts);
#endif
}

/// The characters of str `s` as bytes that stand for themselves in a
/// message: ASCII on Python 3 (any other text is not at hand as such), every
/// str on Python 2. False if they are not.
inline bool asciiTextOf(PyObject* s, const char*& bytes, std::size_t& size) noexcept {
#if PY_MAJOR_VERSION >= 3
    if (!PyUnicode_Check(s) || !PyUnicode_IS_READY(s) || !PyUnicode_IS_ASCII(s)) return false;
    bytes = static_cast<const char*>(PyUnicode_DATA(s));
    size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
#else
    if (!PyString_Check(s)) return false;
    bytes = PyString_AS_STRING(s);
    size = static_cast<std::size_t>(PyString_GET_SIZE(s));
#endif
    return true;
}

/// Whether `o` is a str (a subclass included).
inline bool isText(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_Check(o);
#else
    return PyString_Check(o);
#endif
}

/// Whether `o` is exactly a str.
inline bool isExactText(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_CheckExact(o);
#else
    return PyString_CheckExact(o);
#endif
}

/// Whether `o` may name a keyword argument: a str (on Python 2 also a unicode).
inline bool isKeywordName(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_Check(o);
#else
    return PyString_Check(o) || PyUnicode_Check(o);
#endif
}

/// Whether comparing `o` with a str runs no Python code: an exact str (on
/// Python 2 also an exact unicode).
inline bool isPlainKeywordName(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_CheckExact(o);
#else
    return PyString_CheckExact(o) || PyUnicode_CheckExact(o);
#endif
}

/// Whether keyword name `key` equals the interned parameter name `param` (a
/// str of ours); a comparison that fails matches nothing. Runs no Python code.
inline bool sameName(PyObject* param, PyObject* key) {
    if (param == key) return true;
#if PY_MAJOR_VERSION < 3
    if (PyString_Check(key)) {
        return PyString_GET_SIZE(key) == PyString_GET_SIZE(param) && _PyString_Eq(param, key);
    }
#endif
    // By value (unicode names on Python 2 too).
    const int cmp = PyUnicode_Compare(key, param);
    if (cmp == -1 && PyErr_Occurred()) PyErr_Clear();
    return cmp == 0;
}

/// Sets `type("<function>() <what> '<name>'")`, the keyword name `name`
/// shown as itself (UTF-8 of a unicode on Python 2); false either way.
inline bool raiseWithName(PyObject* type, const char* function, const char* what, PyObject* name) {
#if PY_MAJOR_VERSION >= 3
    raiseMessage(type, {cut(function, 200), "() ", what, " '", MessagePart::text(name), "'"});
#else
    Ref bytes = PyString_Check(name) ? Ref::borrow(name) : Ref::steal(PyUnicode_AsUTF8String(name));
    if (!bytes) return false;
    raiseMessage(type, {cut(function, 200), "() ", what, " '", cut(PyString_AS_STRING(bytes.get()), 200), "'"});
#endif
    return false;
}

#if PY_MAJOR_VERSION >= 3
using Hash = Py_hash_t;
#else
using Hash = long;
#endif

/// A str's own hash when it is cached; -1 when it is not.
inline Hash cachedHash(PyObject* s) noexcept {
#if PY_MAJOR_VERSION >= 3
    return reinterpret_cast<PyASCIIObject*>(s)->hash;
#else
    return reinterpret_cast<PyStringObject*>(s)->ob_shash;
#endif
}

/// A str's UTF-8 text (kept by the object), or null with the error set.
inline const char* utf8(PyObject* s) {
#if PY_MAJOR_VERSION >= 3
    return PyUnicode_AsUTF8(s);
#else
    return PyString_AsString(s);
#endif
}

}  // namespace interp
}  // namespace modkit
