// Which interpreter this build is for. Every difference between interpreter
// versions is decided in the headers of modkit/interp/, by these constants or,
// where declarations differ, by the preprocessor; nothing outside this folder
// names a version.
#pragma once

#include <Python.h>

namespace modkit {
namespace interp {

inline constexpr bool kPython3 = PY_MAJOR_VERSION >= 3;
/// 3.11 and later keep frames opaque.
inline constexpr bool kOpaqueFrames = PY_VERSION_HEX >= 0x030B0000;
/// 3.12 and later replace the (type, value, traceback) triple by one exception object.
inline constexpr bool kSingleExceptionObject = PY_VERSION_HEX >= 0x030C0000;

}  // namespace interp
}  // namespace modkit
