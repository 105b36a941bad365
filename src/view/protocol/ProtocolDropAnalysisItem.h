#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPANALYSISITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPANALYSISITEM_H

// Analyses computed on the recorded sweeps at time points marked by the
// protocol's cursors. Each kind's panel explains the analysis and offers one
// cursor selector per time point: two for most kinds, four for resistance
// estimation and membrane test, two per interval for the I/V graph.
//
// analysisTypeIdx is the record type of the analysis ("noisereport" 0 to
// "apstatistics" 7); voltage tracking has none and keeps -1.
//
// The cursor check: the item is enabled, every time point is on a cursor of
// the list, and the cursors come in the order and on the loops the kind
// needs.

#include "view/protocol/ProtocolDropItem.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class ProtocolCursor;
class ProtocolDropAnalysisItemParam;
class QSpinBox;

class ProtocolDropAnalysisItem : public ProtocolDropItem {
    Q_OBJECT

public:
    using CursorList = std::vector<ProtocolCursor*>;

    // One row of the table of analysis kinds.
    struct Kind {
        int analysisType;
        int analysisTypeIdx;
        int timePointsNum;
        const char* icon;
        const char* title;
        const char* description;
        // Cursor summary: "H0: cursors %1-%2", "I0: cursors %1-%2" or the two
        // lines of the four-point kinds.
        const char* summary;
    };

    // Results of the cursor check.
    static const char* const CheckPassedText; // "OK"
    static const char* const CursorsNotSetText; // "Cursors not set"

    ~ProtocolDropAnalysisItem() override;

    void openPropertyDialog() override;
    QString getCtrlName() const override { return QString(); }
    void setStimulusRange(RangedMeasurement_t /*range*/) override { }

    // Makes the time-point rows (once, from the kind's constructor).
    virtual void initTimePoints();
    // Changes the number of time points; only the I/V graph does.
    virtual void setTimePointsNum(int /*n*/) { }

    // The protocol plot's cursor list (not owned); every selector is grown to
    // offer all its cursors.
    void setCursors(const CursorList* cursorList);
    // After cursors were deleted: the item keeps the new list, its selectors
    // follow the renumbering (newIndexes[k]: new index of old cursor k, -1
    // deleted) and it checks again.
    void removeCursors(const CursorList* cursorList, const QVector<int>& newIndexes);
    // Empties the list item's tool tip.
    void clearToolTip();

    int getAnalysisTypeIdx() const { return analysisTypeIdx; }
    int getTimePointsNum() const { return timePointsNum; }
    bool isEnabled() const { return enabled; }
    const std::vector<std::unique_ptr<ProtocolDropAnalysisItemParam>>& getTimePointParams() const
    {
        return timePointParams;
    }
    const std::vector<ProtocolCursor*>& getTimePointCursors() const { return timePointCursors; }
    QGridLayout* getParamsLayout() const { return paramsLayout; }

public slots:
    void setEnabled(bool enabled);
    virtual QString onCheckCursorsValidity();
    // The kind's cursor summary when the check passes, else the check's
    // result.
    void onSetString() override;
    // Re-checks, closes a shown panel and emits analysisChanged.
    void onAcceptPropertyDialog() override;
    // Closes a shown panel; the selections stay as they are.
    void onRejectPropertyDialog() override;
    void onUpdateHold(double value) override;

protected:
    ProtocolDropAnalysisItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType, const Kind& kind);

    static constexpr int IvGraphAnalysisType = 8;

    // The check of a kind after the common part passed: two time points in
    // order and on the same loops; four in order, then on the same loops,
    // pair by pair; the I/V graph interval by interval.
    QString checkCursorsOrder();
    // One pair of time points (0-based): their order or their loops.
    QString checkPair(int first, int second, bool orderOnly);

    // The list text of a passed check.
    virtual QString cursorsSummary() const;
    // Adds the selector of time point k (from 1) at grid row k + 1.
    void addTimePoint(int k);
    // Removes the selector of time point k and deletes its widgets.
    void removeTimePoint(int k);

    bool enabled = true;
    int timePointsNum = 0;
    std::vector<std::unique_ptr<ProtocolDropAnalysisItemParam>> timePointParams;
    const CursorList* cursors = nullptr;
    std::vector<ProtocolCursor*> timePointCursors;
    int analysisTypeIdx = -1;
    QString summary;
};

// A noise report (list-item type 1134): two time points around a constant
// holding stimulus.
class ProtocolDropNoiseReportItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropNoiseReportItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A histogram of the signal in an interval (list-item type 1135).
class ProtocolDropHistogramItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropHistogramItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A spectrum of the signal in an interval (list-item type 1136).
class ProtocolDropSpectrumItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropSpectrumItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// A resistance estimation from a voltage step (list-item type 1137): four
// time points.
class ProtocolDropResistanceEstimationItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropResistanceEstimationItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A membrane test from a voltage step (list-item type 1138): four time
// points.
class ProtocolDropMembraneTestItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropMembraneTestItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// Voltage tracking (list-item type 1140): a current-clamp analysis with no
// record type.
class ProtocolDropVoltageTrackingItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropVoltageTrackingItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// The action-potential threshold (list-item type 1141).
class ProtocolDropApThresholdItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropApThresholdItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// Action-potential statistics (list-item type 1142).
class ProtocolDropApStatisticsItem : public ProtocolDropAnalysisItem {
    Q_OBJECT

public:
    ProtocolDropApStatisticsItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

#endif
