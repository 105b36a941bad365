#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPIVGRAPHITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPIVGRAPHITEM_H

#include "view/protocol/ProtocolDropAnalysisItem.h"

// An I/V graph (list-item type 1139): current and voltage sampled in 1 to 8
// intervals, two time points each; "Intervals #" sets how many.
class ProtocolDropIvGraphItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropIvGraphItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);

    // Adds or removes time points at the end (the others keep their
    // selections) and shows n / 2 intervals.
    void setTimePointsNum(int n) override;

    QSpinBox* getIntervalsSpinBox() const { return intervalsSpinBox; }

protected:
    // One line "I%1: cursors %2-%3" per whole interval.
    QString cursorsSummary() const override;

private:
    QSpinBox* intervalsSpinBox = nullptr;
};

#endif
