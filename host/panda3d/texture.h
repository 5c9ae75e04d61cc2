// Registration of the Texture type.
#pragma once

#include "modkit/ref.h"

namespace host::panda {

/// Readies Texture and binds it in the module; false with an error set on failure.
bool addTextureType(modkit::Borrowed module);

}  // namespace host::panda
