// The recording end of the error idiom, kept out of the callers' hot code.
#include "modkit/error.h"

#include "modkit/stack.h"

namespace modkit {

namespace failure {

int line = 0;

void record(int at) noexcept { line = at; }

}  // namespace failure

void prepareThreadState() noexcept { stack::prepareThread(); }

}  // namespace modkit
