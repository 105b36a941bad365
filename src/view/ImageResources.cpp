#include "view/ImageResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResourceTree()
{
    Q_INIT_RESOURCE(resources);
}

void loadImageResources()
{
    static const bool loaded = (registerResourceTree(), true);
    (void)loaded;
}
