// What every entry point of ours checks before its body runs.
#pragma once

#include "modkit/interp/interpreters.h"
#include "modkit/stack.h"

namespace modkit {

/// Room on the C stack for one more level of our functions, in the
/// interpreter the module lives in; if not, false with the error set.
[[gnu::always_inline]] inline bool mayEnter() noexcept { return stackRoom() && interp::servedHere(); }

}  // namespace modkit
