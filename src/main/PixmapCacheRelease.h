#ifndef TAVU_MAIN_PIXMAPCACHERELEASE_H
#define TAVU_MAIN_PIXMAPCACHERELEASE_H

// Qt's pixmap cache, emptied when the program leaves a layout whose pixmaps
// it no longer draws.
namespace pixmap_cache {

// Drops every pixmap of the cache and the name each was stored under.
// QPixmapCache::clear() alone keeps the names: an icon's pixmaps are
// stored under a name made of the icon's own pixmap key, which no later
// icon looks up again, and the cache forgets such a name only when its
// periodic flush runs, a while after a later insertion. Each connection,
// whose icons are new, left some forty names (a node, a string and a
// key record each) spread over the heap among the freed widgets, each
// keeping a page of it resident.
void release();

} // namespace pixmap_cache

#endif
