// QPixmapCache declares the flush of the names of pixmaps it no longer holds
// only for its own tests; the library exports it in every build. This file
// is compiled without the precompiled header, so that the declaration comes
// with the first inclusion of the cache's header.
#define Q_TEST_QPIXMAPCACHE

#include "main/PixmapCacheRelease.h"

#include <QPixmapCache>

namespace pixmap_cache {

void release()
{
    QPixmapCache::clear();
    // With the cache empty, every name names a pixmap it no longer holds.
    QPixmapCache::flushDetachedPixmaps();
}

} // namespace pixmap_cache
