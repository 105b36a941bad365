#ifndef TAVU_VIEW_IMAGERESOURCES_H
#define TAVU_VIEW_IMAGERESOURCES_H

// Registers the embedded images (":/imgs/...") of the application. The
// resource tree is compiled into a static library, whose registration the
// linker would otherwise drop; every widget that shows one of the images
// calls this first. Safe to call any number of times.
void loadImageResources();

#endif
