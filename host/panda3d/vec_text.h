// The engine's text for a float32 component, as its vectors show them.
#pragma once

#include <string>

namespace host::panda {

/// The shortest digits that read back as `f`, laid out as the engine lays them out: "2", "0.1",
/// "921.6", "1e38", "1.0e-10", "1.1805916e21", "nan", "inf"; negative zero shows as "0".
std::string floatText(float f);

}  // namespace host::panda
