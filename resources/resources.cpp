#include "resources/resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function of the resource file
// and must stand outside every namespace.
static void registerImages() {
    Q_INIT_RESOURCE(vexa4);
}

namespace vx4 {

void initResources() {
    static const bool registered = (registerImages(), true);
    (void)registered;
}

} // namespace vx4
