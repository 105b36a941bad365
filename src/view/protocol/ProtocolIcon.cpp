/*
 * Builds an icon from one pixmap after making sure the image resources are loaded.
 */
#include "view/protocol/ProtocolIcon.h"

#include "view/ImageResources.h"

#include <QPixmap>

QIcon protocolIcon(const QString& resourcePath)
{
    loadImageResources();
    QIcon icon;
    icon.addPixmap(QPixmap(resourcePath), QIcon::Normal, QIcon::Off);
    return icon;
}
