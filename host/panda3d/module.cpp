// The panda3d.core module: the platform types the native modules, tests and demo use.
#include "host/common/pytype.h"
#include "host/panda3d/brush.h"
#include "host/panda3d/image.h"
#include "host/panda3d/painter.h"
#include "host/panda3d/texture.h"
#include "host/panda3d/vec.h"

extern "C" __attribute__((visibility("default"))) void initcore() {
    using namespace host::panda;
    modkit::Borrowed m = Py_InitModule3("panda3d.core", nullptr, "Stand-in for the platform's core types.");
    if (!m) return;
    // On failure the error stays set and the import fails with it.
    (void)(addVecTypes(m) && addImageType(m) && addBrushType(m) && addPainterType(m) && addTextureType(m));
}
