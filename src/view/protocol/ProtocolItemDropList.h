#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLITEMDROPLIST_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLITEMDROPLIST_H

// One of the protocol editor's three lists: the sweep or gap-free items, the
// protocol-wide controls or the analyses. It takes palette drags of the
// kinds it accepts and turns each into a drop item appended as its last
// row, lets the user reorder (by dragging inside the list), edit and delete
// its items, keeps at most one item of each analysis kind, and converts its
// contents to and from protocol records. It owns its items.
//
// The control list is also the binder's source of controls by kind.

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolCtrlSource.h"
#include "protocol/ProtocolRecords.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"

#include <QListWidget>
#include <QStringList>
#include <QVector>

#include <array>
#include <vector>

class ProtocolDeviceInfo;
class ProtocolDropItem;
class ProtocolItemCtrlManager;
class QAction;
class QDoubleSpinBox;
class QMimeData;

class ProtocolItemDropList : public QListWidget, public ProtocolCtrlSource {
    Q_OBJECT

public:
    // Analysis slots: analysisType 3 (noise report) to 11 (AP statistics).
    static constexpr int FirstAnalysisType = 3;
    static constexpr int AnalysisSlotsNum = 9;

    // holdSpinBox: the editor's holding box, whose value every new item
    // takes; clampingModality: 0 voltage clamp, 2 current clamp.
    ProtocolItemDropList(
        const ProtocolDeviceInfo* device, QDoubleSpinBox* holdSpinBox, int clampingModality);
    ~ProtocolItemDropList() override;

    // Whether a drag carries a palette code of a kind this list takes.
    virtual bool isMimeAccepted(const QMimeData* data) const = 0;

    // Drops a palette drag from outside the list (what dropEvent does for a
    // drag that does not come from the list itself): true when an item was
    // made.
    bool handleDrop(const QMimeData* data);

    // Every row's drop item, in row order.
    const std::vector<ProtocolDropItem*>& getItems();
    // The control items of a kind (0 to 4), in row order.
    const std::vector<ProtocolDropItem*>& getCtrlItems();
    std::vector<ProtocolCtrl*>& getVoltageCtrlItems() override;
    std::vector<ProtocolCtrl*>& getCurrentCtrlItems() override;
    std::vector<ProtocolCtrl*>& getTimeCtrlItems() override;
    std::vector<ProtocolCtrl*>& getFrequencyCtrlItems() override;
    std::vector<ProtocolCtrl*>& getNaturalNumCtrlItems() override;

    bool hasAnalysis(int analysisType) const;
    // The analysis of that type is present and its cursor check passes.
    bool isAnalysisValid(int analysisType) const;
    ProtocolDropAnalysisItem* getAnalysisItem(int analysisType) const;
    void setAnalysisItem(int analysisType, ProtocolDropAnalysisItem* item);
    void setAnalysisCursors(const ProtocolDropAnalysisItem::CursorList* cursors);
    void setAnalysisEnabled(bool enabled);
    // After cursors were deleted: newIndexes[k] is the new index of old
    // cursor k, -1 for a deleted one.
    void removeAnalysisCursors(
        const ProtocolDropAnalysisItem::CursorList* cursors, const QVector<int>& newIndexes);
    // After cursors were moved or edited: every analysis re-checks.
    void updateAnalysisCursors();

    void setCtrlManager(ProtocolItemCtrlManager* manager) { ctrlManager = manager; }
    int getClampingModality() const { return clampingModality; }

    std::vector<YAML::Phase> toPhaseRecords();
    std::vector<YAML::Control> toControlRecords();
    std::vector<YAML::Analysis> toAnalysisRecords();

    // Loaders: append one item per record the device and the list can take,
    // in record order. The range indexes choose the stimulus range the new
    // items get.
    void fromPhaseRecords(
        const std::vector<YAML::Phase>& records, int voltageRangeIdx, int currentRangeIdx);
    void fromControlRecords(
        const std::vector<YAML::Control>& records, int voltageRangeIdx, int currentRangeIdx);
    void fromAnalysisRecords(const std::vector<YAML::Analysis>& records);

    // A new stimulus range for every item, then for every control item.
    void setStimulusRange(RangedMeasurement_t range);

    QAction* getEditAction() const { return editAction; }
    QAction* getDeleteAction() const { return deleteAction; }

signals:
    void updateProtocol();
    void updateHold(double value);
    void requestCursors(ProtocolDropAnalysisItem* item);
    void analysisChanged();

public slots:
    void onItemDoubleClicked(QListWidgetItem* item);
    void onUpdateItem();
    void onDropItemDelete(ProtocolDropItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Whether the drag's palette code travels in one of these formats (and,
    // for analyses, its slot is empty).
    static bool carriesFormatOf(const QMimeData* data, const QStringList& formats);
    bool carriesFreeAnalysis(const QMimeData* data) const;

private:
    void createActions();
    ProtocolDropItem* currentDropItem() const;
    // Appends an item made by a drop or a loader and wires it to the list.
    void appendItem(ProtocolDropItem* item);
    // Files an analysis item in its slot and gives it the cursors.
    void adoptAnalysis(ProtocolDropAnalysisItem* item);
    void linkUpdateHold(ProtocolDropItem* item);
    RangedMeasurement_t loaderRange(int voltageRangeIdx, int currentRangeIdx) const;
    std::vector<ProtocolCtrl*>& ctrlsOfKind(int ctrlType);
    double holdingValue() const;

    const ProtocolDeviceInfo* device;
    QDoubleSpinBox* holdSpinBox;
    int clampingModality;
    std::vector<ProtocolDropItem*> items;
    std::vector<ProtocolDropItem*> ctrlItems;
    std::array<std::vector<ProtocolCtrl*>, 5> ctrlItemsByKind;
    std::array<ProtocolDropAnalysisItem*, AnalysisSlotsNum> analysisItems{};
    ProtocolItemCtrlManager* ctrlManager = nullptr;
    QAction* editAction = nullptr;
    QAction* deleteAction = nullptr;
};

// The sweep items of an episodic protocol: stimuli, repeats and P/N loops.
class EpisodicProtocolItemDropList : public ProtocolItemDropList {
    Q_OBJECT

public:
    using ProtocolItemDropList::ProtocolItemDropList;
    bool isMimeAccepted(const QMimeData* data) const override;
};

// The items of a gap-free protocol: stimuli, repeats, repeats with steps and
// endless repeats.
class GapfreeProtocolItemDropList : public ProtocolItemDropList {
    Q_OBJECT

public:
    using ProtocolItemDropList::ProtocolItemDropList;
    bool isMimeAccepted(const QMimeData* data) const override;
};

// The protocol-wide controls.
class CtrlProtocolItemDropList : public ProtocolItemDropList {
    Q_OBJECT

public:
    using ProtocolItemDropList::ProtocolItemDropList;
    bool isMimeAccepted(const QMimeData* data) const override;
};

// The analyses, one of each kind.
class AnalysisProtocolItemDropList : public ProtocolItemDropList {
    Q_OBJECT

public:
    using ProtocolItemDropList::ProtocolItemDropList;
    bool isMimeAccepted(const QMimeData* data) const override;
};

#endif
