/*
 * Builds and maintains the rows of an editor list from two sources, palette drags and stored
 * records. Both go through createProtocolDropItem and appendItem; drops announce each new row with
 * updateProtocol, while the loaders leave that signal out. Deletion runs through onDropItemDelete
 * whether it starts from a key, the menu or the item itself, so bindings and analysis slots are
 * released in one place. The rows are the only store of items: the item and control vectors are
 * rebuilt from them on request, whereas the analysis slots are a separate index that must be kept
 * in step. Subclasses differ only in isMimeAccepted.
 */
#include "view/protocol/ProtocolItemDropList.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolItemCtrlManager.h"
#include "protocol/ProtocolPaletteCodes.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemRecords.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <memory>

namespace {

// Palette codes and item types are the same numbering shifted by this offset: code plus offset
// gives the type passed to the factory, and type minus offset gives the code back. Comparing one
// with the other without the shift picks the wrong kind.
constexpr int TypeOffset = DropItemTypeOffset;

// Formats common to the episodic and gap-free lists, which each append their own repeat formats.
// The list is built on the first call and then reused.
const QStringList& stimulusFormats()
{
    static const QStringList formats{
        QStringLiteral("class/prot-drag-list-vstep-tstep-item"),
        QStringLiteral("class/prot-drag-list-istep-tstep-item"),
        QStringLiteral("class/prot-drag-list-vstep-item"),
        QStringLiteral("class/prot-drag-list-istep-item"),
        QStringLiteral("class/prot-drag-list-vtstep-item"),
        QStringLiteral("class/prot-drag-list-itstep-item"),
        QStringLiteral("class/prot-drag-list-vconst-item"),
        QStringLiteral("class/prot-drag-list-iconst-item"),
        QStringLiteral("class/prot-drag-list-vhold-item"),
        QStringLiteral("class/prot-drag-list-ihold-item"),
        QStringLiteral("class/prot-drag-list-vrest-item"),
        QStringLiteral("class/prot-drag-list-irest-item"),
        QStringLiteral("class/prot-drag-list-vramp-item"),
        QStringLiteral("class/prot-drag-list-iramp-item"),
        QStringLiteral("class/prot-drag-list-vsin-item"),
        QStringLiteral("class/prot-drag-list-isin-item"),
    };
    return formats;
}

// Takes an item type, not a palette code, hence the offset on both bounds. Both ends are included,
// and the test relies on the analysis codes being consecutive.
bool isAnalysisItemType(int type)
{
    return type >= PaletteCodeNoiseReport + TypeOffset
        && type <= PaletteCodeApStatistics + TypeOffset;
}

} // namespace

ProtocolItemDropList::ProtocolItemDropList(
    const ProtocolDeviceInfo* device, QDoubleSpinBox* holdSpinBox, int clampingModality)
    : device(device)
    , holdSpinBox(holdSpinBox)
    , clampingModality(clampingModality)
{
    // InternalMove lets the base class handle reordering but makes it refuse drags from other
    // widgets. Palette drags get in only because the drag and drop handlers below deal with
    // foreign sources themselves.
    setDragDropMode(QAbstractItemView::InternalMove);
    setIconSize(QSize(30, 30));
    connect(
        this, &QListWidget::itemDoubleClicked, this, &ProtocolItemDropList::onItemDoubleClicked);
    // The list filters its own events, so eventFilter sees the Delete key before the normal key
    // handling does.
    installEventFilter(this);
    createActions();
}

// The items are deleted here, while this class's members still exist, rather than later in the
// base destructor. The slots are emptied first because they point at the same items and do not own
// them.
ProtocolItemDropList::~ProtocolItemDropList()
{
    // The rows are the items: the list widget deletes them. Nothing may reach
    // the list while they go.
    blockSignals(true);
    for (auto*& slot : analysisItems) {
        slot = nullptr;
    }
    clear();
}

void ProtocolItemDropList::createActions()
{
    // Both actions are children of the list and are deleted with it. They look up the current item
    // when triggered, not when created, so they stay valid as rows come and go.
    editAction = new QAction(
        QIcon(QStringLiteral(":/imgs/edit protocol.png")), QStringLiteral("Edit item"), this);
    connect(editAction, &QAction::triggered, this, [this]() {
        if (ProtocolDropItem* item = currentDropItem()) {
            item->openPropertyDialog();
        }
    });
    deleteAction = new QAction(
        QIcon(QStringLiteral(":/imgs/remove protocol.png")), QStringLiteral("Delete item"), this);
    // With no current row this passes null, which onDropItemDelete ignores.
    connect(
        deleteAction, &QAction::triggered, this, [this]() { onDropItemDelete(currentDropItem()); });
}

// Null both when there is no current row and when the current row is not a drop item, so callers
// need a single check.
ProtocolDropItem* ProtocolItemDropList::currentDropItem() const
{
    return dynamic_cast<ProtocolDropItem*>(currentItem());
}

double ProtocolItemDropList::holdingValue() const
{
    return holdSpinBox != nullptr ? holdSpinBox->value() : 0.0;
}

bool ProtocolItemDropList::carriesFormatOf(const QMimeData* data, const QStringList& formats)
{
    if (data == nullptr) {
        return false;
    }
    // The code itself must travel in an accepted format: a drag that adds an
    // accepted format to another kind's payload is refused.
    const std::optional<int> code = paletteCodeFromMimeData(*data);
    // The format is derived from the decoded code instead of being read from the formats the drag
    // advertises. Data without a readable code is refused.
    return code && formats.contains(paletteKindFormat(*code));
}

bool ProtocolItemDropList::carriesFreeAnalysis(const QMimeData* data) const
{
    if (data == nullptr) {
        return false;
    }
    const std::optional<int> code = paletteCodeFromMimeData(*data);
    if (!code || *code < PaletteCodeNoiseReport || *code > PaletteCodeApStatistics) {
        return false;
    }
    // Turns the palette code into an analysis type: the noise report code gives 0 + 3 = 3, and the
    // code after it gives 4. The drag is accepted only while that type's slot is empty, so a
    // second item of the same kind is already refused while hovering.
    return !hasAnalysis(*code - PaletteCodeNoiseReport + FirstAnalysisType);
}

bool EpisodicProtocolItemDropList::isMimeAccepted(const QMimeData* data) const
{
    // Static, because this runs for every move event of a foreign drag over the list; the combined
    // list is built once.
    static const QStringList formats = stimulusFormats()
        + QStringList{QStringLiteral("class/prot-drag-list-vrep-seq-item"),
            QStringLiteral("class/prot-drag-list-irep-seq-item"),
            QStringLiteral("class/prot-drag-list-irep-seq-scaled-item")};
    return carriesFormatOf(data, formats);
}

bool GapfreeProtocolItemDropList::isMimeAccepted(const QMimeData* data) const
{
    static const QStringList formats = stimulusFormats()
        + QStringList{QStringLiteral("class/prot-drag-list-vrep-seq-item"),
            QStringLiteral("class/prot-drag-list-irep-seq-item"),
            QStringLiteral("class/prot-drag-list-vrep-seq-with-steps-item"),
            QStringLiteral("class/prot-drag-list-irep-seq-with-steps-item"),
            QStringLiteral("class/prot-drag-list-vinf-rep-seq-item"),
            QStringLiteral("class/prot-drag-list-iinf-rep-seq-item")};
    return carriesFormatOf(data, formats);
}

bool CtrlProtocolItemDropList::isMimeAccepted(const QMimeData* data) const
{
    static const QStringList formats{QStringLiteral("class/prot-drag-list-control-item"),
        QStringLiteral("class/prot-drag-list-voltage-control-item"),
        QStringLiteral("class/prot-drag-list-current-control-item"),
        QStringLiteral("class/prot-drag-list-time-control-item"),
        QStringLiteral("class/prot-drag-list-natural-num-control-item")};
    return carriesFormatOf(data, formats);
}

bool AnalysisProtocolItemDropList::isMimeAccepted(const QMimeData* data) const
{
    return carriesFreeAnalysis(data);
}

void ProtocolItemDropList::dragEnterEvent(QDragEnterEvent* event)
{
    // The list's own rows are let in without a format check, since they are being moved, not
    // created from a palette code.
    if (event->source() == this || isMimeAccepted(event->mimeData())) {
        event->setDropAction(event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
}

void ProtocolItemDropList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this) {
        // The list widget shows where a moved row will land.
        QListWidget::dragMoveEvent(event);
        return;
    }
    // Foreign drags must be answered here and not passed to the base class, which would turn them
    // down in InternalMove mode.
    if (isMimeAccepted(event->mimeData())) {
        event->setDropAction(event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
}

void ProtocolItemDropList::dropEvent(QDropEvent* event)
{
    if (event->source() == this) {
        QListWidget::dropEvent(event);
        // The base class has already moved the row, so receivers that read the items now see the
        // new order. For palette drops handleDrop sends this signal itself.
        emit updateProtocol();
        return;
    }
    if (!handleDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// Can be called without a preceding drag event, so it repeats the acceptance test. On each false
// return nothing has been added and no signal has been sent.
bool ProtocolItemDropList::handleDrop(const QMimeData* data)
{
    if (!isMimeAccepted(data)) {
        return false;
    }
    const std::optional<int> code = paletteCodeFromMimeData(*data);
    if (!code) {
        return false;
    }
    const int type = *code + TypeOffset;
    // Checks the slot independently of isMimeAccepted, because a subclass's format test need not
    // look at the slots. Without it a second analysis of a kind would overwrite the slot while the
    // first one's row stayed.
    if (isAnalysisItemType(type)
        && hasAnalysis(*code - PaletteCodeNoiseReport + FirstAnalysisType)) {
        return false;
    }
    std::unique_ptr<ProtocolDropItem> made
        = createProtocolDropItem(type, device, ctrlManager, holdingValue());
    if (made == nullptr) {
        return false;
    }
    // From here on the raw pointer is the only handle until appendItem gives the item to the list,
    // so no early return may be added in between.
    ProtocolDropItem* item = made.release();
    switch (*code) {
    case PaletteCodeVHold:
    case PaletteCodeIHold:
    case PaletteCodeVRepSeq:
    case PaletteCodeIRepSeq:
    case PaletteCodeVRepSeqWithSteps:
    case PaletteCodeIRepSeqWithSteps:
    case PaletteCodeVInfRepSeq:
    case PaletteCodeIInfRepSeq:
        linkUpdateHold(item);
        break;
    default:
        break;
    }
    // The slot is filled before the row is added. A receiver of analysisChanged can therefore find
    // the item through getAnalysisItem but not yet through getItems; updateProtocol follows once
    // both agree.
    if (auto* analysis = dynamic_cast<ProtocolDropAnalysisItem*>(item)) {
        adoptAnalysis(analysis);
    }
    appendItem(item);
    emit updateProtocol();
    return true;
}

// Qt drops this connection when the item is destroyed, so deletion needs no matching disconnect.
void ProtocolItemDropList::linkUpdateHold(ProtocolDropItem* item)
{
    connect(this, &ProtocolItemDropList::updateHold, item, &ProtocolDropItem::onUpdateHold);
}

void ProtocolItemDropList::adoptAnalysis(ProtocolDropAnalysisItem* item)
{
    setAnalysisItem(item->getAnalysisType(), item);
    // Asks the owner of the cursors to supply them to this item. The item's own analysisChanged is
    // connected only afterwards, so changes it reports during the request are not forwarded; the
    // single emit below covers them.
    emit requestCursors(item);
    connect(item, &ProtocolDropItem::analysisChanged, this, &ProtocolItemDropList::analysisChanged);
    emit analysisChanged();
}

void ProtocolItemDropList::appendItem(ProtocolDropItem* item)
{
    // The list widget takes ownership here. The connections come after it, and the loaders fill an
    // item before calling this method, so updates an item emits while being loaded do not reach
    // updateProtocol.
    addItem(item);
    connect(item, &ProtocolDropItem::updateItem, this, &ProtocolItemDropList::onUpdateItem);
    connect(item, &ProtocolDropItem::protocolDropItemDeleteRequest, this,
        &ProtocolItemDropList::onDropItemDelete);
}

void ProtocolItemDropList::onItemDoubleClicked(QListWidgetItem* item)
{
    if (auto* dropItem = dynamic_cast<ProtocolDropItem*>(item)) {
        dropItem->openPropertyDialog();
    }
}

void ProtocolItemDropList::onUpdateItem()
{
    emit updateProtocol();
}

void ProtocolItemDropList::onDropItemDelete(ProtocolDropItem* item)
{
    // An item that has been taken out has no list widget, so a repeated request arriving before
    // the deferred deletion runs is ignored. This also rejects items of another list.
    if (item == nullptr || item->listWidget() != this) {
        return;
    }
    const int type = item->type();
    // Bindings are released while the item is still fully alive, so the manager is not left with a
    // pointer to a deleted item. The item type selects the group, and the ranges depend on the
    // order of the palette codes.
    if (ctrlManager != nullptr) {
        if (type >= PaletteCodeVStepTStep + TypeOffset && type <= PaletteCodeIRest + TypeOffset) {
            ctrlManager->unbindStepItem(item);
        } else if (type >= PaletteCodeVRamp + TypeOffset && type <= PaletteCodeISin + TypeOffset) {
            ctrlManager->unbindRampSinItem(item);
        } else if (type >= PaletteCodeVRepSeqScaled + TypeOffset
            && type <= PaletteCodeIInfRepSeq + TypeOffset) {
            ctrlManager->unbindLoopItem(item);
        }
    }
    if (auto* ctrl = dynamic_cast<ProtocolDropControlItem*>(item)) {
        if (ctrl->getCtrlType() >= ProtocolDropItem::VoltageCtrl
            && ctrl->getCtrlType() <= ProtocolDropItem::NaturalNumCtrl) {
            if (ctrlManager != nullptr) {
                ctrlManager->unbindControl(ctrl);
            }
        } else {
            qDebug().noquote() << QStringLiteral("src\\view\\protocol\\protocolitemdroplist 1137");
        }
    }
    if (auto* analysis = dynamic_cast<ProtocolDropAnalysisItem*>(item)) {
        // Empties the slot so that this kind can be dropped again. Receivers of the signal see the
        // slot empty although the row is still present until takeItem.
        setAnalysisItem(analysis->getAnalysisType(), nullptr);
        emit analysisChanged();
    }
    // The item may be asking from its own panel: it goes once control is
    // back in the event loop, its row at once.
    takeItem(row(item));
    // takeItem hands ownership back to the caller, so without this call the item would leak.
    item->deleteLater();
    emit updateProtocol();
}

bool ProtocolItemDropList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        onDropItemDelete(currentDropItem());
    }
    // The Delete key is not consumed here: the base class's answer decides whether the event goes
    // on to the list.
    return QListWidget::eventFilter(watched, event);
}

void ProtocolItemDropList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu lives on the stack, which works because exec returns only after it closes. The
    // actions belong to the list and outlive it.
    QMenu menu(this);
    menu.addAction(editAction);
    menu.addSeparator();
    menu.addAction(deleteAction);
    menu.exec(event->globalPos());
}

// Returns a member that each call rebuilds. Code looping over the result must not cause another
// call on the same list, and the pointers are good only until a row is deleted.
const std::vector<ProtocolDropItem*>& ProtocolItemDropList::getItems()
{
    items.clear();
    for (int r = 0; r < count(); r++) {
        // The qualified call is needed because the variable named item hides the list widget's
        // item() within its own initializer.
        if (auto* item = dynamic_cast<ProtocolDropItem*>(QListWidget::item(r))) {
            items.push_back(item);
        }
    }
    return items;
}

// Collects controls of every kind except NotACtrl, in a vector separate from the one getItems
// uses, so the two results can be held together.
const std::vector<ProtocolDropItem*>& ProtocolItemDropList::getCtrlItems()
{
    ctrlItems.clear();
    for (int r = 0; r < count(); r++) {
        auto* item = dynamic_cast<ProtocolDropControlItem*>(QListWidget::item(r));
        if (item != nullptr && item->getCtrlType() != ProtocolDropItem::NotACtrl) {
            ctrlItems.push_back(item);
        }
    }
    return ctrlItems;
}

// The type is used unchecked as an index into five vectors, so it must be 0 to 4. Each kind has
// its own vector, which keeps a reference to one kind intact when another is requested.
std::vector<ProtocolCtrl*>& ProtocolItemDropList::ctrlsOfKind(int ctrlType)
{
    std::vector<ProtocolCtrl*>& list = ctrlItemsByKind[static_cast<std::size_t>(ctrlType)];
    list.clear();
    for (int r = 0; r < count(); r++) {
        auto* item = dynamic_cast<ProtocolDropControlItem*>(QListWidget::item(r));
        if (item != nullptr && item->getCtrlType() == ctrlType) {
            list.push_back(item);
        }
    }
    return list;
}

std::vector<ProtocolCtrl*>& ProtocolItemDropList::getVoltageCtrlItems()
{
    return ctrlsOfKind(ProtocolDropItem::VoltageCtrl);
}

std::vector<ProtocolCtrl*>& ProtocolItemDropList::getCurrentCtrlItems()
{
    return ctrlsOfKind(ProtocolDropItem::CurrentCtrl);
}

std::vector<ProtocolCtrl*>& ProtocolItemDropList::getTimeCtrlItems()
{
    return ctrlsOfKind(ProtocolDropItem::TimeCtrl);
}

std::vector<ProtocolCtrl*>& ProtocolItemDropList::getFrequencyCtrlItems()
{
    return ctrlsOfKind(ProtocolDropItem::FrequencyCtrl);
}

std::vector<ProtocolCtrl*>& ProtocolItemDropList::getNaturalNumCtrlItems()
{
    return ctrlsOfKind(ProtocolDropItem::NaturalNumCtrl);
}

// Type 3 maps to slot 0 and type 11 to slot 8; types outside that range, such as 2 or 12, give
// null just like an empty slot.
ProtocolDropAnalysisItem* ProtocolItemDropList::getAnalysisItem(int analysisType) const
{
    const int slot = analysisType - FirstAnalysisType;
    if (slot < 0 || slot >= AnalysisSlotsNum) {
        return nullptr;
    }
    return analysisItems[static_cast<std::size_t>(slot)];
}

bool ProtocolItemDropList::hasAnalysis(int analysisType) const
{
    return getAnalysisItem(analysisType) != nullptr;
}

bool ProtocolItemDropList::isAnalysisValid(int analysisType) const
{
    ProtocolDropAnalysisItem* item = getAnalysisItem(analysisType);
    return item != nullptr
        && item->onCheckCursorsValidity()
        == QLatin1String(ProtocolDropAnalysisItem::CheckPassedText);
}

// Only records the pointer: an item already in the slot is neither deleted nor removed from its
// row, and types out of range are ignored. Passing null frees the slot.
void ProtocolItemDropList::setAnalysisItem(int analysisType, ProtocolDropAnalysisItem* item)
{
    const int slot = analysisType - FirstAnalysisType;
    if (slot >= 0 && slot < AnalysisSlotsNum) {
        analysisItems[static_cast<std::size_t>(slot)] = item;
    }
}

void ProtocolItemDropList::setAnalysisCursors(const ProtocolDropAnalysisItem::CursorList* cursors)
{
    // Walks the slots, not the rows, so an item that adoptAnalysis has filed but appendItem has
    // not yet added is reached too.
    for (ProtocolDropAnalysisItem* item : analysisItems) {
        if (item != nullptr) {
            item->setCursors(cursors);
        }
    }
}

void ProtocolItemDropList::setAnalysisEnabled(bool enabled)
{
    for (ProtocolDropAnalysisItem* item : analysisItems) {
        if (item != nullptr) {
            item->setEnabled(enabled);
        }
    }
}

void ProtocolItemDropList::removeAnalysisCursors(
    const ProtocolDropAnalysisItem::CursorList* cursors, const QVector<int>& newIndexes)
{
    for (ProtocolDropAnalysisItem* item : analysisItems) {
        if (item != nullptr) {
            item->removeCursors(cursors, newIndexes);
        }
    }
}

void ProtocolItemDropList::updateAnalysisCursors()
{
    for (ProtocolDropAnalysisItem* item : analysisItems) {
        if (item != nullptr) {
            // Runs the same step as confirming the property dialog, so each analysis takes up the
            // changed cursors without a dialog being opened.
            item->onAcceptPropertyDialog();
        }
    }
}

// Rows that have no phase record are left out, so the result can be shorter than the list; row
// order is kept.
std::vector<YAML::Phase> ProtocolItemDropList::toPhaseRecords()
{
    std::vector<YAML::Phase> records;
    for (ProtocolDropItem* item : getItems()) {
        if (std::optional<YAML::Phase> record = toPhaseRecord(*item)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::vector<YAML::Control> ProtocolItemDropList::toControlRecords()
{
    std::vector<YAML::Control> records;
    for (ProtocolDropItem* item : getItems()) {
        if (std::optional<YAML::Control> record = toControlRecord(*item)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::vector<YAML::Analysis> ProtocolItemDropList::toAnalysisRecords()
{
    std::vector<YAML::Analysis> records;
    for (ProtocolDropItem* item : getItems()) {
        // Voltage tracking has no record type and is not stored.
        if (std::optional<YAML::Analysis> record = toAnalysisRecord(*item)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

// Modality 0 reads a voltage range and any other a current range; the index for the other quantity
// is ignored. A missing device or a failed query yields an all-zero range.
RangedMeasurement_t ProtocolItemDropList::loaderRange(
    int voltageRangeIdx, int currentRangeIdx) const
{
    RangedMeasurement_t range(0.0, 0.0, 0.0, PrefixNone, "");
    if (device == nullptr) {
        return range;
    }
    if (clampingModality != 0) {
        // A negative index means the first range. It has to be replaced before the cast, since -1
        // as uint16_t would become 65535.
        if (device->getCCCurrentRangeAt(
                static_cast<uint16_t>(currentRangeIdx < 0 ? 0 : currentRangeIdx), range)
            != Success) {
            range = RangedMeasurement_t(0.0, 0.0, 0.0, PrefixNone, "");
        }
    } else if (device->getVCVoltageRangeAt(
                   static_cast<uint16_t>(voltageRangeIdx < 0 ? 0 : voltageRangeIdx), range)
        != Success) {
        range = RangedMeasurement_t(0.0, 0.0, 0.0, PrefixNone, "");
    }
    return range;
}

// Appends to the rows already present and does not clear them. A record that cannot be turned into
// an item is skipped and the rest still load.
void ProtocolItemDropList::fromPhaseRecords(
    const std::vector<YAML::Phase>& records, int voltageRangeIdx, int currentRangeIdx)
{
    const RangedMeasurement_t range = loaderRange(voltageRangeIdx, currentRangeIdx);
    for (const YAML::Phase& record : records) {
        const int feature = phaseRecordFeature(record);
        // A negative feature means the record needs no device support, so such items load even
        // without a device. Otherwise 0 asks for step, 1 for ramp and any other value for sine.
        if (feature >= 0) {
            if (device == nullptr) {
                continue;
            }
            const ErrorCodes_t has = feature == 0 ? device->hasProtocolStepFeature()
                : feature == 1                    ? device->hasProtocolRampFeature()
                                                  : device->hasProtocolSinFeature();
            if (has != Success) {
                continue;
            }
        }
        std::unique_ptr<ProtocolDropItem> made = createProtocolDropItem(
            phaseRecordItemType(record, clampingModality), device, ctrlManager, holdingValue());
        if (made == nullptr) {
            continue;
        }
        ProtocolDropItem* item = made.release();
        // The range is set first, so the record's values are applied to an item that already has
        // its stimulus range.
        item->setStimulusRange(range);
        fromPhaseRecord(*item, record);
        const int type = item->type() - TypeOffset;
        if (type == PaletteCodeVHold || type == PaletteCodeIHold
            || (type >= PaletteCodeVRepSeqScaled && type <= PaletteCodeIInfRepSeq)) {
            linkUpdateHold(item);
        }
        appendItem(item);
    }
}

void ProtocolItemDropList::fromControlRecords(
    const std::vector<YAML::Control>& records, int voltageRangeIdx, int currentRangeIdx)
{
    const RangedMeasurement_t range = loaderRange(voltageRangeIdx, currentRangeIdx);
    for (const YAML::Control& record : records) {
        // The variant's index is added to the first control code: index 0 gives the voltage
        // control, index 2 the code two places further on. The order of the alternatives in
        // YAML::Control must therefore match the order of the palette codes.
        const int type = PaletteCodeVoltageControl + TypeOffset + static_cast<int>(record.index());
        std::unique_ptr<ProtocolDropItem> made
            = createProtocolDropItem(type, device, ctrlManager, holdingValue());
        auto* item = dynamic_cast<ProtocolDropControlItem*>(made.get());
        if (item == nullptr) {
            continue;
        }
        // Ownership is released only after the cast has succeeded; an item of an unexpected class
        // is still held by the unique_ptr and is deleted on continue.
        made.release();
        item->setStimulusRange(range);
        fromControlRecord(*item, record);
        appendItem(item);
    }
}

void ProtocolItemDropList::fromAnalysisRecords(const std::vector<YAML::Analysis>& records)
{
    for (const YAML::Analysis& record : records) {
        const int type = analysisRecordItemType(record.type, clampingModality);
        // Type 0 means no item exists for the record. For the rest the offset is removed before
        // the slot lookup, so among several records of one kind the first is loaded and later ones
        // are skipped.
        if (type == 0
            || hasAnalysis(type - PaletteCodeNoiseReport - TypeOffset + FirstAnalysisType)) {
            continue;
        }
        std::unique_ptr<ProtocolDropItem> made
            = createProtocolDropItem(type, device, ctrlManager, holdingValue());
        auto* item = dynamic_cast<ProtocolDropAnalysisItem*>(made.get());
        if (item == nullptr) {
            continue;
        }
        made.release();
        // Filed before the record is applied, so the cursors have already been requested when the
        // stored settings are read in.
        adoptAnalysis(item);
        fromAnalysisRecord(*item, record);
        appendItem(item);
    }
}

void ProtocolItemDropList::setStimulusRange(RangedMeasurement_t range)
{
    for (ProtocolDropItem* item : getItems()) {
        item->setStimulusRange(range);
    }
    // Control rows are also in getItems, so they receive the range a second time here, after every
    // row has had it once.
    for (ProtocolDropItem* item : getCtrlItems()) {
        item->setStimulusRange(range);
    }
}
