/*
 * Reduces the P/N item to a repeat without end. The base constructor creates all rows,
 * becomeRepeat neutralizes the P/N ones, and the repetition row is then hidden too. The count
 * reported is a constant, while the text and the kept parameters cover the affected items and the
 * preceding rest.
 */
#include "view/protocol/ProtocolDropXInfRepSeqItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXInfRepSeqItem::ProtocolDropXInfRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXRepSeqScaledItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/infinite repeat sequence.png")));
    propertyDialog->setWindowTitle(QStringLiteral("Infinite repeat sequence property panel"));
    setDescription(QStringLiteral("Repeat preceding items undefinetely"));
    // Needs the parameters and check boxes made by the base constructor; false marks a repeat
    // without steps.
    becomeRepeat(false);
    // Endless: the kept repetition value is -1 (the hidden spin box, bounded
    // at 1, shows 1).
    repetitionsParam->setValue(-1);
    repetitionsParam->setVisible(false);
    onSetString();
}

int ProtocolDropXInfRepSeqItem::getRepetitions() const
{
    // Does not read repetitionsParam, so nothing done to that parameter can make the repeat
    // finite.
    return -1;
}

void ProtocolDropXInfRepSeqItem::onSetString()
{
    // The symbol sits between two literals, so the placeholder numbers run on across both. The
    // rest values appear although the base hides their rows.
    setText(
        (QStringLiteral("items: %1, ") + stimulusSymbol + QStringLiteral(" rest: %2, t rest: %3"))
            .arg(QString::number(itemsNumParam->getValue()),
                numberText(restStimulusParam->getValue()), numberText(restTimeParam->getValue())));
}

void ProtocolDropXInfRepSeqItem::onUpdateHold(double value)
{
    followHold(value);
}

std::vector<ProtocolDropItemParam*> ProtocolDropXInfRepSeqItem::keptParams() const
{
    // Repetitions are left out, being fixed; the leak holding and scale factor are neutral values
    // set by becomeRepeat.
    return {itemsNumParam, restStimulusParam, restTimeParam};
}

ProtocolDropVInfRepSeqItem::ProtocolDropVInfRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXInfRepSeqItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIInfRepSeqItem::ProtocolDropIInfRepSeqItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXInfRepSeqItem(device, ctrlManager, holding, 2, listItemType)
{ }
