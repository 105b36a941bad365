#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLWIDGET_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLWIDGET_H

// One stored protocol: a row of a protocol list (the object is its own list
// item) and the owner of the protocol's editor, whose widgets hold the
// protocol's settings. Around the editor it keeps what the other parts
// compute for the protocol and hand to each other through it: the editor's
// full preview stores the expanded segments, timing entries, stimulus
// extent, status and valid flag; the cursors manager stores the analysis
// cursors and trigger events; the protocol manager latches the status at a
// start and has the device copies built (StoredProtocol); the list shows
// the row and opens the editor and the property panel.
//
// The class tree: VoltageProtocolWidget and CurrentProtocolWidget supply the
// range combos of their clamping side, EpisodicProtocolWidget and
// GapfreeProtocolWidget the timing of their operation mode; each of the four
// concrete protocols derives from one of each pair and they share one
// ProtocolWidget (a virtual base). Only this class has a meta-object (moc
// takes no virtual QObject base): the parts and leaves are told apart with
// dynamic_cast. Everything runs in the GUI thread.

#include "devicelib/core/Measurement.h"
#include "protocol/DigitalTrigger.h"
#include "protocol/ProtocolRecords.h"
#include "protocol/ProtocolTimingEntry.h"
#include "protocol/StoredProtocol.h"

#include <QListWidgetItem>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AnalysisCursor;
class MinimalProtocolPreview;
class ProtocolCtrlDispatcher;
class ProtocolDeviceInfo;
class ProtocolDropControlItem;
class ProtocolDropItem;
class ProtocolItem;
class ProtocolPropertyDialog;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;
class StoredProtocolEditor;

class ProtocolWidget : public QObject, public QListWidgetItem, public StoredProtocol {
    Q_OBJECT

public:
    ~ProtocolWidget() override;

    // Operations the parts supply.
    // Copies the analysis cursors of the kinds the operation mode allows
    // into the device list (start road).
    void buildAnalysisCursors() override = 0;
    // The range combos: the stimulus combo answers its own index; the other
    // combo starts with "None" and answers its index - 1 (-1: keep the
    // device's range). -1 when the editor has no such combo.
    virtual void setStimulusRangeIdx(int idx) = 0;
    virtual int getStimulusRangeIdx() const = 0;
    virtual int getCurrentRangeIdx() const = 0;
    virtual int getVoltageRangeIdx() const = 0;
    // How long the device segments run, ms.
    virtual double getTotalDuration() const = 0;
    // The timing entry of a drawn instance, see findTimingEntry; null when
    // nothing matches.
    virtual const ProtocolTimingEntry* findEntry(
        double time, int item, int repetition, int sweep, double& offset) const = 0;
    virtual const ProtocolTimingEntry* findEntry(double time, int sweep, double& offset) const = 0;

    // Row and identity.
    QString getName() const { return name; }
    // The list shortcut digit 0-9, -1 none; refreshes the row text.
    void setShortcutIndex(int index);
    int getShortcutIndex() const { return shortcutIndex; }
    void updateItemText();
    void updateBackground();
    int isEpisodic() const { return episodic; }
    int getClampingModality() const override { return clampingModality; }

    // Settings read from the editor's widgets.
    // The holding spin box's value with the stimulus range's prefix and "V"
    // or "A"; kept in the holding field.
    Measurement_t getHolding() override;
    bool isHoldingReferenced() const;
    int getSweeps() const override;
    int getStimulusRangePrefix() const override;
    // The sampling-rate combo's index - 1 (-1 for "None" or no combo).
    int getSamplingRateIdx() const;
    std::vector<ProtocolDropItem*> getDropItems() const;
    // Fills the record from the editor, with this row's shortcut.
    void getProtocol(YAML::ProtocolFields& record) const;
    void setProtocol(const YAML::ProtocolFields& record);
    void setHoldingDelta(Measurement_t holding);
    // Runs the editor modally; its result code (Rejected without editor).
    int openEditor();
    StoredProtocolEditor* getEditor() const { return editor.get(); }

    // Written by the editor's full preview.
    void setExpandedItems(std::vector<ProtocolItem*> items);
    std::vector<ProtocolItem*> getExpandedItems() const { return expandedItems; }
    void setStatus(int status);
    int getComputedStatus() const { return computedStatus; }
    void setTimingEntries(const ProtocolTimingList* entries);
    const ProtocolTimingList* getTimingEntries() const { return timingEntries; }
    void setStimulusExtent(RangedMeasurement_t extent);
    RangedMeasurement_t getStimulusExtent() const { return stimulusExtent; }
    void setValid(bool valid);
    bool isValid() const { return valid; }

    // Used by the editor, to keep the property panel's preview in step.
    MinimalProtocolPreview* getPropertyPanelPreview() const;
    bool getPropertyPanelProtocolName(QString& shownName) const;

    // Written by the cursors manager (not owned; they live until the next
    // update replaces them).
    void setAnalysisCursors(std::vector<AnalysisCursor*> cursors);
    // Checks the device's trigger limit, shows or hides the editor's
    // warning and recolours the row.
    void setTriggerEvents(std::vector<DigitalTrigger*> events);
    bool areTriggersWithinLimit() const { return triggersWithinLimit; }
    bool isAnalysisValid() const { return analysisValid; }
    int getMaxTriggerEvents() const { return maxTriggerEvents; }

    // Start road.
    void prepareDeviceItems() override;
    void latchStatus() override;
    void prepareTriggerEvents() override;
    std::vector<ProtocolItem*> getDeviceItems() const override;
    ProtocolApplicationStatus_t getStatus() const override;
    bool isInhibited() const override { return inhibited; }
    void clearRunFlags() override;
    void setRunFlag(int n);
    QObject* lifetimeObject() override { return this; }
    std::vector<const AnalysisCursor*> getDeviceAnalysisCursors() const;
    std::vector<const DigitalTrigger*> getDeviceTriggerEvents() const;

    // Property panel.
    void openPropertyPanel(const QStringList& takenNames);
    // Closes an open panel before the list does something else: 0 saved,
    // 1 discarded (also without unsaved changes), 2 the user stays in the
    // panel.
    int closePropertyPanel();
    void clearPropertyPanel();
    bool isPropertyPanelOpen() const { return panelOpen; }
    bool hasUnsavedChanges() const { return unsavedChanges; }
    QLineEdit* getPanelNameEdit() const { return panelNameEdit; }
    QPushButton* getPanelAcceptButton() const { return acceptButton; }
    QPushButton* getPanelCancelButton() const { return cancelButton; }

signals:
    void nameChanged(QString oldName, QString newName);

public slots:
    // OK of the property panel: takes the new name.
    void onAcceptPropertyDialog();
    // Cancel: every mirrored value goes back.
    void onRejectPropertyDialog();
    void onCheckAnalysisValid();

private slots:
    void onCheckNameAvailability(QString name);
    void onPropertyChanged();

protected:
    // episodic: 1 episodic, 0 gap free; clampingModality 0 or 2.
    ProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
        ProtocolPropertyDialog* propertyDialog, int episodic, int clampingModality);

    // The combo's index, or -1 without the combo.
    static int comboIndex(const QComboBox* combo);
    // Copies into the device list the analysis cursors of kinds first..last.
    void copyAnalysisCursors(int firstKind, int lastKind);
    // The timing list of the last full preview (null before one).
    const ProtocolTimingList* timingList() const { return timingEntries; }

    // Set by the clamping part.
    QString holdingLabelText;

    // The editor's settings widgets (null when absent or gone).
    QPointer<QDoubleSpinBox> holdSpinBox;
    QPointer<QCheckBox> holdRefCheckBox;
    QPointer<QSpinBox> sweepsSpinBox;
    QPointer<QComboBox> currentRangeComboBox;
    QPointer<QComboBox> voltageRangeComboBox;
    QPointer<QComboBox> samplingRateComboBox;

    Measurement_t holding{0.0, PrefixNone, std::string()};

private:
    // The panel's range combos (null when the editor has none).
    struct PanelRangeCombos {
        QComboBox* currentRange = nullptr;
        QComboBox* voltageRange = nullptr;
    };

    void buildPropertyPanel();
    // A label in column 0 of a panel row, right-aligned.
    QLabel* addPanelLabel(const QString& text, int row);
    // Adds an edit widget of the panel in column 1 (minimum width 50).
    void addPanelField(QWidget* field, int row);
    // Row 0: the name.
    void addNameRow();
    // Rows 1 to 3: holding, holding referenced, sweeps (shown when
    // episodic).
    void addHoldingRows();
    // A copy of an editor box in column 1 of row, set up like it: every
    // change goes to the box (and through it to control, when given) and
    // marks the panel changed; Cancel puts the box back.
    QDoubleSpinBox* addDoubleSpinBoxMirror(
        QDoubleSpinBox* source, int row, ProtocolDropControlItem* control);
    QSpinBox* addSpinBoxMirror(QSpinBox* source, int row, ProtocolDropControlItem* control);
    // Rows 4 to 6: copies of the range and sampling-rate combos.
    PanelRangeCombos addComboRows();
    // Builds the rows of the editor's protocol-wide controls from row on.
    void buildControlRows(int row, const PanelRangeCombos& rangeCombos);
    // The row of a voltage, current, time or frequency control; its box is
    // set up anew when rangeCombo (if any) selects another range.
    void addValueControlRow(ProtocolDropControlItem* control, int row, QComboBox* rangeCombo);
    // Column 2 of a control's row: the control's text.
    QLabel* addControlValueLabel(ProtocolDropControlItem* control, int row);
    // A range combo of rows 4 and 5 changed to index.
    void onPanelRangeChanged(bool currentRange, int index);
    void closePanelDialog();

    std::unique_ptr<RangedMeasurement_t> stimulusRange;
    const ProtocolDeviceInfo* device;
    QString name;
    ProtocolPropertyDialog* propertyDialog;
    int episodic;
    int clampingModality;
    QGridLayout* panelGrid = nullptr;
    QHBoxLayout* panelButtonRow = nullptr;
    QLineEdit* panelNameEdit = nullptr;
    int shortcutIndex = -1;
    RangedMeasurement_t stimulusExtent;
    std::vector<bool> runFlags;
    bool panelOpen = false;
    bool unsavedChanges = false;
    QDoubleSpinBox* panelHoldSpinBox = nullptr;
    QLabel* panelHoldUnitLabel = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // Every widget the panel built, deleted when it is cleared.
    std::vector<QPointer<QWidget>> panelWidgets;
    std::vector<std::unique_ptr<ProtocolCtrlDispatcher>> dispatchers;
    std::unique_ptr<StoredProtocolEditor> editor;
    QStringList takenNames;
    std::vector<ProtocolItem*> expandedItems;
    std::vector<std::unique_ptr<ProtocolItem>> deviceItems;
    const ProtocolTimingList* timingEntries = nullptr;
    int computedStatus = 9;
    int latchedStatus = 9;
    std::vector<AnalysisCursor*> analysisCursors;
    std::vector<std::unique_ptr<AnalysisCursor>> deviceAnalysisCursors;
    std::vector<DigitalTrigger*> triggerEvents;
    std::vector<std::unique_ptr<DigitalTrigger>> deviceTriggerEvents;
    int maxTriggerEvents = 0;
    bool valid = true;
    bool inhibited = false;
    bool analysisValid = true;
    bool triggersWithinLimit = true;
};

#endif
