/*
 * Reduces the P/N item to a plain repeat with a finite count. The constructor lets the base build
 * all rows and then neutralizes the P/N ones, and the text, holding update and kept parameters go
 * to the helpers that the base offers to repeat kinds.
 */
#include "view/protocol/ProtocolDropXRepSeqItem.h"

#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXRepSeqItem::ProtocolDropXRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXRepSeqScaledItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/repeat sequence.png")));
    propertyDialog->setWindowTitle(QStringLiteral("Repeat sequence property panel"));
    setDescription(QStringLiteral("Repeat preceding items for 'Repetitions' times"));
    becomeRepeat(false);
    onSetString();
}

int ProtocolDropXRepSeqItem::getRepetitions() const
{
    // The default of 4 gives 3 and the minimum of 1 gives 0, while the panel and item text show
    // the value as entered. The base class returns it without subtracting.
    return repetitionsParam->getValue() - 1;
}

void ProtocolDropXRepSeqItem::onSetString()
{
    setText(repeatText());
}

void ProtocolDropXRepSeqItem::onUpdateHold(double value)
{
    followHold(value);
}

std::vector<ProtocolDropItemParam*> ProtocolDropXRepSeqItem::keptParams() const
{
    return repeatKeptParams();
}

ProtocolDropVRepSeqItem::ProtocolDropVRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIRepSeqItem::ProtocolDropIRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqItem(device, ctrlManager, holding, 2, listItemType)
{ }
