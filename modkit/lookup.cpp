// The names a failed attribute read attaches to its error.
#include "modkit/lookup.h"

namespace modkit {

namespace {

const Name nNameField{"name"};
const Name nObjField{"obj"};

}  // namespace

void failedSlotRead(Borrowed obj, const Name& name) {
    interp::addAttributeContext(obj, name.get(), nNameField.get(), nObjField.get());
}

}  // namespace modkit
