#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMFACTORY_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMFACTORY_H

#include <memory>

class ProtocolDeviceInfo;
class QMimeData;
class ProtocolDropItem;
class ProtocolItemCtrlManager;

// The drop item of a list-item type (palette code + 100): 1102 to 1117 the
// stimulus kinds, 1119 to 1126 the loops, 1128 to 1132 the controls, 1134 to
// 1142 the analyses. Any other type (1118, 1127, 1133, the separator, codes
// outside the table) makes nothing.
std::unique_ptr<ProtocolDropItem> createProtocolDropItem(int listItemType,
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding);

// The drop item a palette drag carries, or nothing when the drag is not a
// well-formed palette drag (a short or garbled payload, an unknown code) or
// its code has no drop item (the separator, the generic codes).
std::unique_ptr<ProtocolDropItem> createProtocolDropItem(const QMimeData& drag,
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding);

#endif
