#ifndef TAVU_VIEW_PROTOCOL_GAPFREEPROTOCOLWIDGET_H
#define TAVU_VIEW_PROTOCOL_GAPFREEPROTOCOLWIDGET_H

#include "view/protocol/CurrentProtocolWidget.h"
#include "view/protocol/VoltageProtocolWidget.h"

// The gap-free side of a stored protocol: one continuous run, timing over
// the whole drawing (the sweep is ignored), analysis cursors of kinds 0 to
// 3, the gap-free row icon.
class GapfreeProtocolWidget : public virtual ProtocolWidget {
public:
    void buildAnalysisCursors() override;
    double getTotalDuration() const override;
    const ProtocolTimingEntry* findEntry(
        double time, int item, int repetition, int sweep, double& offset) const override;
    const ProtocolTimingEntry* findEntry(double time, int sweep, double& offset) const override;

protected:
    GapfreeProtocolWidget();
};

// A gap-free voltage-clamp protocol.
class GapfreeVoltageProtocolWidget : public VoltageProtocolWidget, public GapfreeProtocolWidget {
public:
    GapfreeVoltageProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
        ProtocolPropertyDialog* propertyDialog);
};

// A gap-free current-clamp protocol.
class GapfreeCurrentProtocolWidget : public CurrentProtocolWidget, public GapfreeProtocolWidget {
public:
    GapfreeCurrentProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
        ProtocolPropertyDialog* propertyDialog);
};

#endif
