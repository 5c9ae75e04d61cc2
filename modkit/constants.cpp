// Constants made at import.
#include "modkit/constants.h"

namespace modkit {

bool Constant::prepare() {
    // A second import after a failed one finds most constants made already.
    if (!obj_) obj_.keep(Ref::steal(make()));
    return static_cast<bool>(obj_);
}

}  // namespace modkit
