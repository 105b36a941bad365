/*
 * Turns the P/N loop into a repeat loop whose steps advance: the base constructor builds the full
 * panel, becomeRepeat then strips it, and the overrides hand text, kept rows and holding changes
 * to the repeat helpers of the base.
 */
#include "view/protocol/ProtocolDropXRepSeqWithStepsItem.h"

#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXRepSeqWithStepsItem::ProtocolDropXRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXRepSeqScaledItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/repeat with steps.png")));
    propertyDialog->setWindowTitle(QStringLiteral("Repeat sequence with steps property panel"));
    setDescription(QStringLiteral("Repeat preceding items for 'Repetitions' times. Each repetition "
                                  "increases stepped parameters"));
    // Runs after the base constructor because it changes params made there; onSetString follows so
    // that the text reads the final values.
    becomeRepeat(true);
    onSetString();
}

int ProtocolDropXRepSeqWithStepsItem::getRepetitions() const
{
    // A panel value of 5 is reported as 4, and 1 as 0.
    return repetitionsParam->getValue() - 1;
}

void ProtocolDropXRepSeqWithStepsItem::onSetString()
{
    setText(repeatText());
}

void ProtocolDropXRepSeqWithStepsItem::onUpdateHold(double value)
{
    followHold(value);
}

std::vector<ProtocolDropItemParam*> ProtocolDropXRepSeqWithStepsItem::keptParams() const
{
    return repeatKeptParams();
}

ProtocolDropVRepSeqWithStepsItem::ProtocolDropVRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqWithStepsItem(device, ctrlManager, holding, 0, listItemType)
{ }

// Sets no start value of its own, since the hidden leak holding follows the holding.
ProtocolDropIRepSeqWithStepsItem::ProtocolDropIRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqWithStepsItem(device, ctrlManager, holding, 2, listItemType)
{ }
