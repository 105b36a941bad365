/*
 * Fills the palette with entries grouped under collapsible headers and starts a copy drag from the
 * entry that is pressed. Filling appends a separator row, puts a header button on it, appends the
 * entries of that section and then ties their rows to the button. A press goes the other way: the
 * current entry's type is turned into mime data, which the drag carries to the drop target.
 */
#include "view/protocol/ProtocolItemDragList.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolPaletteCodes.h"
#include "view/protocol/ProtocolDragItem.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

ProtocolItemDragList::ProtocolItemDragList()
    : QListWidget(nullptr)
{
    setDragDropMode(QAbstractItemView::DragOnly);
    setIconSize(QSize(50, 50));
}

// Gives null when no entry is current, so the caller has nothing to drag.
std::unique_ptr<QMimeData> ProtocolItemDragList::currentMimeData() const
{
    const QListWidgetItem* entry = currentItem();
    if (entry == nullptr) {
        return nullptr;
    }
    return createPaletteMimeData(entry->type());
}

void ProtocolItemDragList::mousePressEvent(QMouseEvent* event)
{
    // The base class must handle the press first, since it makes the pressed entry current;
    // otherwise the previously current entry would be dragged.
    QListWidget::mousePressEvent(event);
    std::unique_ptr<QMimeData> data = currentMimeData();
    if (data != nullptr) {
        runDrag(std::move(data));
    }
}

void ProtocolItemDragList::runDrag(std::unique_ptr<QMimeData> data)
{
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    // Blocks in its own event loop until the drop or cancel. Copying leaves the entry in the
    // palette.
    drag->exec(Qt::CopyAction);
}

// The button lands on the palette's last row, so the separator must be appended just before the
// call. The palette then owns it; with a null or empty palette the button has no parent and
// belongs to the caller.
QToolButton* createSectionHeader(QListWidget* palette, const QString& title, const QColor& color)
{
    auto* button = new QToolButton;
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(QStringLiteral("QToolButton {border: none;background:rgb(%1,%2,%3);}")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue()));
    button->setArrowType(Qt::DownArrow);
    button->setText(title);
    button->setCheckable(true);
    button->setChecked(true);
    QObject::connect(button, &QToolButton::clicked, button,
        [button](bool checked) { button->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow); });
    if (palette != nullptr && palette->count() > 0) {
        palette->setItemWidget(palette->item(palette->count() - 1), button);
    }
    return button;
}

void connectSectionRows(QListWidget* palette, QToolButton* header, const QList<int>& rows)
{
    if (palette == nullptr || header == nullptr) {
        return;
    }
    for (const int row : rows) {
        // Holds the row number, not the entry, and looks it up at each click. Rows must therefore
        // not shift once connected, while a row that no longer exists is skipped.
        QObject::connect(header, &QToolButton::clicked, palette, [palette, row](bool checked) {
            if (QListWidgetItem* entry = palette->item(row)) {
                entry->setHidden(!checked);
            }
        });
    }
}

namespace {

// Appends an entry and records its row.
void append(QListWidget* palette, QListWidgetItem* entry, QList<int>& rows)
{
    palette->addItem(entry);
    rows.append(palette->count() - 1);
}

QToolButton* startSection(QListWidget* palette, const QString& title, const QColor& color)
{
    palette->addItem(new ProtocolDragSeparator(PaletteCodeSeparator));
    return createSectionHeader(palette, title, color);
}

} // namespace

// Appends without clearing, so a second call would repeat the sections. Modality 0 gives voltage
// entries, any other value current ones. A null device leaves the first section with only its
// header.
void fillProtocolPalette(
    QListWidget* palette, const ProtocolDeviceInfo* device, int clampingModality)
{
    if (palette == nullptr) {
        return;
    }
    const bool voltage = clampingModality == 0;
    const bool step = device != nullptr && device->hasProtocolStepFeature() == Success;
    const bool ramp = device != nullptr && device->hasProtocolRampFeature() == Success;
    const bool sine = device != nullptr && device->hasProtocolSinFeature() == Success;

    QList<int> rows;
    QToolButton* header
        = startSection(palette, QStringLiteral("Protocol items"), QColor(234, 191, 255, 255));
    if (step) {
        if (voltage) {
            append(palette, new ProtocolDragVHoldItem(PaletteCodeVHold), rows);
            append(palette, new ProtocolDragVConstItem(PaletteCodeVConst), rows);
            append(palette, new ProtocolDragVStepTStepItem(PaletteCodeVStepTStep), rows);
        } else {
            append(palette, new ProtocolDragIHoldItem(PaletteCodeIHold), rows);
            append(palette, new ProtocolDragIConstItem(PaletteCodeIConst), rows);
            append(palette, new ProtocolDragIStepTStepItem(PaletteCodeIStepTStep), rows);
        }
    }
    if (ramp) {
        // The cast gives both branches of the conditional a common pointer type.
        append(palette,
            voltage ? static_cast<QListWidgetItem*>(new ProtocolDragVRampItem(PaletteCodeVRamp))
                    : new ProtocolDragIRampItem(PaletteCodeIRamp),
            rows);
    }
    if (sine) {
        append(palette,
            voltage ? static_cast<QListWidgetItem*>(new ProtocolDragVSinItem(PaletteCodeVSin))
                    : new ProtocolDragISinItem(PaletteCodeISin),
            rows);
    }
    connectSectionRows(palette, header, rows);

    // The connections captured their row numbers by value, so the list can be reused. For voltage
    // with step, ramp and sine, the first header is row 0 with entries 1 to 5, and this section
    // gets header 6 with entries 7 to 9.
    rows.clear();
    header = startSection(palette, QStringLiteral("Loop items"), QColor(191, 255, 191, 255));
    if (voltage) {
        append(palette, new ProtocolDragVRepSeqItem(PaletteCodeVRepSeq), rows);
        append(palette, new ProtocolDragVRepSeqWithStepsItem(PaletteCodeVRepSeqWithSteps), rows);
        append(palette, new ProtocolDragVInfRepSeqItem(PaletteCodeVInfRepSeq), rows);
    } else {
        append(palette, new ProtocolDragIRepSeqItem(PaletteCodeIRepSeq), rows);
        append(palette, new ProtocolDragIRepSeqWithStepsItem(PaletteCodeIRepSeqWithSteps), rows);
        append(palette, new ProtocolDragIInfRepSeqItem(PaletteCodeIInfRepSeq), rows);
    }
    connectSectionRows(palette, header, rows);

    rows.clear();
    header = startSection(palette, QStringLiteral("Control items"), QColor(255, 230, 191, 255));
    if (voltage) {
        append(palette, new ProtocolDragVoltageControlItem(PaletteCodeVoltageControl), rows);
    } else {
        append(palette, new ProtocolDragCurrentControlItem(PaletteCodeCurrentControl), rows);
    }
    append(palette, new ProtocolDragTimeControlItem(PaletteCodeTimeControl), rows);
    append(palette, new ProtocolDragFrequencyControlItem(PaletteCodeFrequencyControl), rows);
    append(palette, new ProtocolDragNaturalNumControlItem(PaletteCodeNaturalNumControl), rows);
    connectSectionRows(palette, header, rows);
}
