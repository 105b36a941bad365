#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLICON_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLICON_H

#include <QIcon>
#include <QString>

// An icon of the protocol editor: one pixmap of the resource tree, used for
// the normal mode and the off state.
QIcon protocolIcon(const QString& resourcePath);

#endif
