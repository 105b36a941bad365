#ifndef TAVU_VIEW_IMAGERESOURCES_H
#define TAVU_VIEW_IMAGERESOURCES_H

class QPixmap;

// Registers the embedded images (":/imgs/...") of the application. The
// resource tree is compiled into a static library, whose registration the
// linker would otherwise drop; every widget that shows one of the images
// calls this first. Safe to call any number of times.
void loadImageResources();

// The maker's logo with its name, smoothly scaled to a width (at least one
// pixel) in the calling thread; a null pixmap when the image cannot be read.
// QImage's own format conversion and smooth scaling spread an image of the
// logo's size over Qt's global thread pool; here the conversion is done
// pixel by pixel and the scaling by a painter, so that showing the logo
// starts no threads. GUI thread only.
QPixmap logoScaledToWidth(int width);

#endif
