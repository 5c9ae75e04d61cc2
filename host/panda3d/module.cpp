// The panda3d.core module: the platform types the native modules, tests and demo use.
#include "host/common/pytype.h"
#include "host/panda3d/brush.h"
#include "host/panda3d/filename.h"
#include "host/panda3d/image.h"
#include "host/panda3d/painter.h"
#include "host/panda3d/texture.h"
#include "host/panda3d/vec.h"

namespace {

host::ModuleDef coreModule{"panda3d.core", "Stand-in for the platform's core types.", nullptr};

bool fillCore(modkit::Borrowed m) {
    using namespace host::panda;
    return addVecTypes(m) && addImageType(m) && addBrushType(m) && addPainterType(m) && addTextureType(m) &&
           addFilenameType(m);
}

}  // namespace

// On failure the error stays set and the import fails with it.
HOST_MODULE_INIT(core) { return host::initModule(coreModule, fillCore); }
