#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLCURSOR_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLCURSOR_H

// One time cursor of a protocol: a dotted vertical line on the protocol plot,
// anchored to one drawn instance of a segment at a delay after its start or
// before its end, with the repetitions and sweeps it applies to and the
// digital trigger output it drives. Its property dialog edits these; the
// accepted values are kept in a ProtocolCursorState, on which the ordering
// rules of ProtocolCursorRules work.

#include "protocol/ProtocolCursorRules.h"
#include "view/protocol/ProtocolPlotCursor.h"

#include <memory>

class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QStandardItem;
class QVBoxLayout;
class QWidget;
class QwtPlotMarker;

class ProtocolCursor : public ProtocolPlotCursor {
    Q_OBJECT

public:
    ProtocolCursor(QwtPlot* plot, double x, int number);
    ~ProtocolCursor() override;

    // Installs ProtocolCursor as the plot's cursor.
    static void install();

    void placeOnEntry(const ProtocolTimingEntry* entry, double offset, int mode) override;
    bool relocate(const ProtocolTimingEntry* entry, int mode) override;
    void setNumber(int n) override;
    YAML::Cursor getSettings() const override;
    void setSettings(const YAML::Cursor& settings) override;
    int getRepetitionIdx() const override { return state.repetitionIdx - 1; }
    int getSweepIdx() const override { return state.sweepIdx - 1; }
    double getXValue() const override;
    void setXValue(double x) override;
    void setVisible(bool visible) override;
    void openPropertyDialog() override;

    int getNumber() const { return number; }
    int getItemIdx() const { return state.itemIdx; }
    int getOperationMode() const { return operationMode; }
    int getRepetitionType() const { return state.repetitionType; }
    // The entry's repetitions; 0 or less is an endless loop.
    int getRepetitionsNum() const;
    int getSweepType() const { return state.sweepType; }
    int getSweepsNum() const;
    int getTriggerType() const { return state.triggerType; }
    int getTriggerIdx() const { return state.triggerIdx - 1; }
    const ProtocolTimingEntry* getEntry() const { return state.entry; }
    const ProtocolCursorState& getState() const { return state; }

    double getItemOffset() const;
    double getItemOffsetAt(int repetition, int sweep) const;
    double getAbsoluteTime(int repetition, int sweep) const;
    bool precedes(const ProtocolCursor& other) const;
    bool executesSameLoops(const ProtocolCursor& other) const;
    // The delay's maximum: the shortest instance of the item where the cursor
    // stands on all of them, else the entry's duration.
    void updateDelayMaximum();

    QDialog* getDialog() const { return dialog.get(); }
    QComboBox* getLocationComboBox() const { return locationComboBox; }
    QDoubleSpinBox* getDelaySpinBox() const { return delaySpinBox; }
    QComboBox* getRepetitionComboBox() const { return repetitionComboBox; }
    QSpinBox* getRepetitionSpinBox() const { return repetitionSpinBox; }
    QGroupBox* getSweepsGroup() const { return sweepsGroup; }
    QComboBox* getSweepComboBox() const { return sweepComboBox; }
    QSpinBox* getSweepSpinBox() const { return sweepSpinBox; }
    QComboBox* getTriggerComboBox() const { return triggerComboBox; }
    QSpinBox* getTriggerSpinBox() const { return triggerSpinBox; }

private slots:
    void onRepetitionIdxChanged(int repsIdx);
    void onSweepIdxChanged(int sweepIdx);
    void onAcceptPropertyDialog();
    void onRejectPropertyDialog();

private:
    void buildDialog();
    // The dialog's groups, top to bottom, each added to layout.
    void addLocationGroup(QVBoxLayout* layout);
    // Repetitions, sweeps and trigger output, from one table.
    void addChoiceGroups(QVBoxLayout* layout);
    void addNavigationGroup(QVBoxLayout* layout);
    // OK, Cancel and DELETE; the row sets the dialog's width.
    QWidget* addButtonRow(QVBoxLayout* layout);
    void showAcceptedState();
    void moveMarkerToEntry();

    int number;
    int operationMode = 0;
    std::unique_ptr<QwtPlotMarker> marker;
    std::unique_ptr<QDialog> dialog;
    ProtocolCursorState state;
    const ProtocolTimingEntry* savedEntry = nullptr;
    QComboBox* locationComboBox = nullptr;
    QDoubleSpinBox* delaySpinBox = nullptr;
    QComboBox* repetitionComboBox = nullptr;
    QSpinBox* repetitionSpinBox = nullptr;
    QStandardItem* lastItem = nullptr;
    QGroupBox* sweepsGroup = nullptr;
    QComboBox* sweepComboBox = nullptr;
    QSpinBox* sweepSpinBox = nullptr;
    QComboBox* triggerComboBox = nullptr;
    QSpinBox* triggerSpinBox = nullptr;
};

#endif
