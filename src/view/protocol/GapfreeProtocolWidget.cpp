/*
 * Gives gap-free protocols their timing over one continuous run and their own analysis cursors, by
 * passing fixed arguments to shared helpers.
 */
#include "view/protocol/GapfreeProtocolWidget.h"

#include "protocol/ProtocolTiming.h"
#include "view/protocol/ProtocolIcon.h"

namespace {

constexpr int FirstGapfreeCursorKind = 0;
constexpr int LastGapfreeCursorKind = 3;

} // namespace

GapfreeProtocolWidget::GapfreeProtocolWidget()
{
    // The concrete class has already constructed the virtual base ProtocolWidget when this body
    // runs, so the icon can be set here.
    setIcon(protocolIcon(QStringLiteral(":imgs/gap free icon.png")));
}

void GapfreeProtocolWidget::buildAnalysisCursors()
{
    copyAnalysisCursors(FirstGapfreeCursorKind, LastGapfreeCursorKind);
}

double GapfreeProtocolWidget::getTotalDuration() const
{
    return protocolTotalDuration(getDeviceItems(), false, getSweeps());
}

const ProtocolTimingEntry* GapfreeProtocolWidget::findEntry(
    double time, int item, int repetition, int sweep, double& offset) const
{
    // With false the lookup covers the whole drawing, and the sweep is passed on without effect.
    return findTimingEntry(timingList(), false, time, item, repetition, sweep, offset);
}

const ProtocolTimingEntry* GapfreeProtocolWidget::findEntry(
    double time, int sweep, double& offset) const
{
    return findTimingEntry(timingList(), false, time, sweep, offset);
}

GapfreeVoltageProtocolWidget::GapfreeVoltageProtocolWidget(
    const ProtocolDeviceInfo* device, const QString& name, ProtocolPropertyDialog* propertyDialog)
    : ProtocolWidget(device, name, propertyDialog, 0, 0)
{ }

// The fourth argument is 0 for both gap-free classes; the last one, 2 here and 0 above, tells
// current from voltage.
GapfreeCurrentProtocolWidget::GapfreeCurrentProtocolWidget(
    const ProtocolDeviceInfo* device, const QString& name, ProtocolPropertyDialog* propertyDialog)
    : ProtocolWidget(device, name, propertyDialog, 0, 2)
{ }
