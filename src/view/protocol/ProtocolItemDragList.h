#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLITEMDRAGLIST_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLITEMDRAGLIST_H

// The protocol editor's palette ("Library"): a list of the kinds of protocol
// items the user drags onto the editor's drop lists, grouped in collapsible
// sections. A press on the list starts a drag of the current entry at once,
// with the copy action; the entry stays where it is.

#include <QColor>
#include <QList>
#include <QListWidget>
#include <QString>

#include <memory>

class ProtocolDeviceInfo;
class QMimeData;
class QToolButton;

class ProtocolItemDragList : public QListWidget {
    Q_OBJECT

public:
    ProtocolItemDragList();

    // The MIME data of a drag of the current entry, or null without one.
    std::unique_ptr<QMimeData> currentMimeData() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

    // Runs the drag with the copy action; tests replace it to see what would
    // be dragged.
    virtual void runDrag(std::unique_ptr<QMimeData> data);
};

// A section header: a checked, checkable tool button with the title beside a
// down arrow on the given colour. It becomes the widget of the palette's last
// row (the section's separator). Clicking it turns the arrow right when it is
// unchecked and down when it is checked again.
QToolButton* createSectionHeader(QListWidget* palette, const QString& title, const QColor& color);

// Hides the given palette rows when the header is unchecked and shows them
// when it is checked.
void connectSectionRows(QListWidget* palette, QToolButton* header, const QList<int>& rows);

// Fills the palette of an editor of the given clamping modality (0 voltage
// clamp, 2 current clamp): the sections "Protocol items", "Loop items" and
// "Control items", each a separator, its header and its entries. Hold, const
// and step t step need the device's step feature, ramp the ramp feature and
// sin the sine feature.
void fillProtocolPalette(
    QListWidget* palette, const ProtocolDeviceInfo* device, int clampingModality);

#endif
