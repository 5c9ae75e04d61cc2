// The Filename type, and reading a file name from what the engine's calls take as one.
#pragma once

#include <string>

#include "modkit/ref.h"

namespace host::panda {

/// Whether `o` is a Filename, str or bytes (unicode on 2.7): its path is then in `out`.
/// False without an error set for anything else.
bool pathOf(modkit::Borrowed o, std::string& out);
/// Readies Filename and binds it in the module; false with an error set on failure.
bool addFilenameType(modkit::Borrowed module);

}  // namespace host::panda
