// The engine's text for a float32 component, as its vectors show them.
#pragma once

#include <string>

namespace host::panda {

/// Digits that read back as `f` (the fewest, except for whole numbers, which show a double's
/// digits), laid out as the engine lays them out: "2", "0.1", "921.6", "1e38", "1.0e-10",
/// "1.1805916e21", "123456792", "nan", "inf"; negative zero shows as "0".
std::string floatText(float f);

}  // namespace host::panda
