// The throwing ends of the error idiom, kept out of the callers' hot code.
#include "modkit/error.h"

#include "modkit/stack.h"

namespace modkit {

void prepareThreadState() noexcept {
    try {
        propagate(0);
    } catch (const PyErrorSet&) {
    }
    stack::prepareThread();
}

void propagate(int line) { throw PyErrorSet{line}; }

void raise(Borrowed type, const char* message, int line) {
    PyErr_SetString(type, message);
    throw PyErrorSet{line};
}

}  // namespace modkit
