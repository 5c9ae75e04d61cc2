// The registry of constants made at import.
#include "modkit/constants.h"

namespace modkit {

namespace {
Constant*& registryHead() noexcept {
    static Constant* head = nullptr;
    return head;
}
}  // namespace

Constant::Constant() noexcept : next_(registryHead()) { registryHead() = this; }

bool makeConstants() {
    // A second import after a failed one finds most constants made already.
    for (Constant* c = registryHead(); c; c = c->next_) {
        if (c->obj_) continue;
        c->obj_.keep(Ref::steal(c->make()));
        if (!c->obj_) return false;
    }
    return true;
}

}  // namespace modkit
