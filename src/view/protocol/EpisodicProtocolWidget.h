#ifndef TAVU_VIEW_PROTOCOL_EPISODICPROTOCOLWIDGET_H
#define TAVU_VIEW_PROTOCOL_EPISODICPROTOCOLWIDGET_H

#include "view/protocol/CurrentProtocolWidget.h"
#include "view/protocol/VoltageProtocolWidget.h"

// The episodic side of a stored protocol: sweeps, timing looked up per
// sweep, analysis cursors of kinds 4 to 7, the episodic row icon.
class EpisodicProtocolWidget : public virtual ProtocolWidget {
public:
    void buildAnalysisCursors() override;
    double getTotalDuration() const override;
    const ProtocolTimingEntry* findEntry(
        double time, int item, int repetition, int sweep, double& offset) const override;
    const ProtocolTimingEntry* findEntry(double time, int sweep, double& offset) const override;

protected:
    EpisodicProtocolWidget();
};

// An episodic voltage-clamp protocol.
class EpisodicVoltageProtocolWidget : public VoltageProtocolWidget, public EpisodicProtocolWidget {
public:
    EpisodicVoltageProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
        ProtocolPropertyDialog* propertyDialog);
};

// An episodic current-clamp protocol.
class EpisodicCurrentProtocolWidget : public CurrentProtocolWidget, public EpisodicProtocolWidget {
public:
    EpisodicCurrentProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
        ProtocolPropertyDialog* propertyDialog);
};

#endif
