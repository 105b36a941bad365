/*
 * Gives episodic protocols their timing per sweep and their own analysis cursors, by passing the
 * episodic flag and cursor kinds to shared helpers.
 */
#include "view/protocol/EpisodicProtocolWidget.h"

#include "protocol/ProtocolTiming.h"
#include "view/protocol/ProtocolIcon.h"

namespace {

// The gap-free widgets use kinds 0 to 3, so neither side copies the other's cursors.
constexpr int FirstEpisodicCursorKind = 4;
constexpr int LastEpisodicCursorKind = 7;

} // namespace

EpisodicProtocolWidget::EpisodicProtocolWidget()
{
    setIcon(protocolIcon(QStringLiteral(":imgs/episodic icon.png")));
}

void EpisodicProtocolWidget::buildAnalysisCursors()
{
    copyAnalysisCursors(FirstEpisodicCursorKind, LastEpisodicCursorKind);
}

double EpisodicProtocolWidget::getTotalDuration() const
{
    return protocolTotalDuration(getDeviceItems(), true, getSweeps());
}

const ProtocolTimingEntry* EpisodicProtocolWidget::findEntry(
    double time, int item, int repetition, int sweep, double& offset) const
{
    // True selects the lookup per sweep; the gap-free widgets pass false to the same function.
    return findTimingEntry(timingList(), true, time, item, repetition, sweep, offset);
}

const ProtocolTimingEntry* EpisodicProtocolWidget::findEntry(
    double time, int sweep, double& offset) const
{
    return findTimingEntry(timingList(), true, time, sweep, offset);
}

// ProtocolWidget is a virtual base, so this most derived class must construct it itself. The 1 is
// common to both episodic classes, while the last argument is 0 for voltage and 2 for current.
EpisodicVoltageProtocolWidget::EpisodicVoltageProtocolWidget(
    const ProtocolDeviceInfo* device, const QString& name, ProtocolPropertyDialog* propertyDialog)
    : ProtocolWidget(device, name, propertyDialog, 1, 0)
{ }

EpisodicCurrentProtocolWidget::EpisodicCurrentProtocolWidget(
    const ProtocolDeviceInfo* device, const QString& name, ProtocolPropertyDialog* propertyDialog)
    : ProtocolWidget(device, name, propertyDialog, 1, 2)
{ }
