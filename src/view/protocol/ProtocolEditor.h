#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLEDITOR_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLEDITOR_H

// The protocol editor: the modal dialog of one stored protocol in which the
// user drags palette entries onto the item, control and (hidden) analysis
// lists, sets the protocol-wide settings and watches a live preview. Its
// widgets are the protocol's state while it exists in memory; the protocol
// record is built from them and loaded into them.
//
// ProtocolEditor builds the common part (palette, settings grid, buttons);
// VoltageProtocolEditor and CurrentProtocolEditor the clamping part (holding
// box, range combos, control and analysis lists, preview);
// EpisodicProtocolEditor and GapfreeProtocolEditor the mode part. The four
// concrete editors join one of each pair and add their item list. The editor
// reads the device only through ProtocolDeviceInfo; the stored protocol
// (ProtocolWidget) runs it through the modal seam.

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolRecords.h"
#include "view/protocol/StoredProtocolEditor.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <memory>
#include <vector>

class ProtocolDeviceInfo;
class ProtocolItemCtrlManager;
class ProtocolItemDragList;
class ProtocolItemDropList;
class ProtocolPreview;
class ProtocolWidget;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

class ProtocolEditor : public QDialog, public StoredProtocolEditor {
    Q_OBJECT

public:
    ~ProtocolEditor() override;

    // Installs the factory through which every stored protocol builds its
    // editor (the concrete editor of its mode and clamping side).
    static void install();
    // The concrete editor of that mode (1 episodic, 0 gap free) and clamping
    // modality (0 voltage clamp, 2 current clamp).
    static std::unique_ptr<ProtocolEditor> create(int episodic, int clampingModality,
        const ProtocolDeviceInfo* device, RangedMeasurement_t* stimulusRange,
        ProtocolWidget* protocolWidget, const QString& name);

    QDialog* dialog() override { return this; }

    QDoubleSpinBox* getHoldSpinBox() const override { return holdSpinBox; }
    QCheckBox* getHoldRefCheckBox() const override { return holdRefCheckBox; }
    QSpinBox* getSweepsSpinBox() const override { return sweepsSpinBox; }
    QComboBox* getSamplingRateComboBox() const override { return samplingRateComboBox; }
    QComboBox* getCurrentRangeComboBox() const override { return currentRangeComboBox; }
    QComboBox* getVoltageRangeComboBox() const override { return voltageRangeComboBox; }
    // Device range index of each combo's selection: the "None" entry of the
    // combo that has one gives -1; a combo never built gives -1.
    virtual int getCurrentRangeIdx() const = 0;
    virtual int getVoltageRangeIdx() const = 0;
    virtual void updateHoldRange() = 0;
    // Selects the stimulus range of that index: the shared range, the
    // holding box's span, the previews and every item and control.
    virtual void setStimulusRange(int rangeIdx) = 0;

    QString getName() const override { return name; }
    void setName(const QString& newName) override;

    std::vector<ProtocolDropItem*> getProtocolItems() const override;
    std::vector<ProtocolDropItem*> getCtrlItems() const override;
    bool areAnalysesValid() const override;

    YAML::ProtocolFields getProtocol() const override;
    void setProtocol(const YAML::ProtocolFields& record) override;

    void onHoldingChanged(Measurement_t holding) override;
    void setTriggerWarningVisible(bool visible) override;

    // For tests and the stored protocol's views.
    ProtocolItemDragList* getDragList() const { return dragList.get(); }
    ProtocolItemDropList* getItemDropList() const { return itemDropList.get(); }
    ProtocolItemDropList* getCtrlDropList() const { return ctrlDropList.get(); }
    ProtocolItemDropList* getAnalysisDropList() const { return analysisDropList.get(); }
    ProtocolPreview* getPreview() const { return preview.get(); }
    QLabel* getSweepsLabel() const { return sweepsLabel; }
    QString getOperationModeText() const { return operationModeText; }
    QPushButton* getOkButton() const { return okButton; }
    QPushButton* getCancelButton() const { return cancelButton; }

public slots:
    void onUpdateProtocol() override;
    void onUpdateCtrlItem();
    void onUpdateHold(double value);
    void onUpdateHoldRef();
    void onStimulusRangeSelected(int rangeIdx) override;

protected:
    // The common part: palette column, settings grid, buttons, geometry.
    ProtocolEditor(const ProtocolDeviceInfo* device, RangedMeasurement_t* sharedStimulusRange,
        ProtocolWidget* protocolWidget, const QString& name);
    // Only for the intermediate classes' constructors, which the most
    // derived class never runs for the virtual base.
    ProtocolEditor();

    // The clamping part; clampingModality 0 voltage clamp, 2 current clamp.
    void buildClampingPart(int clampingModality);
    // A right-aligned label in column 0 of the settings grid and the field
    // beside it; the label.
    QLabel* addSettingsRow(const QString& text, QWidget* field, int row);
    // The current and voltage range rows the device has.
    void addRangeRows(bool voltageClamp);
    // The control list and the (hidden) analysis list.
    void buildItemColumns(int clampingModality);
    // The live preview below, drawn in that stimulus range.
    void buildPreview(const RangedMeasurement_t& stimulusRange);
    // The mode part.
    void buildModePart(bool episodic);
    // The concrete part: the item list of that kind.
    void buildItemList(bool episodic, int clampingModality);
    // The device's stimulus range of that index (voltage-clamp voltage or
    // current-clamp current range); false when the device has none.
    virtual bool readStimulusRange(int rangeIdx, RangedMeasurement_t& range) const = 0;
    void applyStimulusRange(int rangeIdx);
    void applyHoldRange();

    const ProtocolDeviceInfo* device = nullptr;
    RangedMeasurement_t* sharedStimulusRange = nullptr;
    ProtocolWidget* protocolWidget = nullptr;

    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* topLayout = nullptr;
    QVBoxLayout* itemsLayout = nullptr;
    QGridLayout* settingsLayout = nullptr;
    QFont labelFont;

    std::unique_ptr<ProtocolItemDragList> dragList;
    std::unique_ptr<ProtocolItemDropList> itemDropList;
    std::unique_ptr<ProtocolItemDropList> ctrlDropList;
    std::unique_ptr<ProtocolItemDropList> analysisDropList;
    std::unique_ptr<ProtocolItemCtrlManager> ctrlManager;
    std::unique_ptr<ProtocolPreview> preview;

    QString name;
    QString operationModeText;
    QDoubleSpinBox* holdSpinBox = nullptr;
    QCheckBox* holdRefCheckBox = nullptr;
    QLabel* sweepsLabel = nullptr;
    QSpinBox* sweepsSpinBox = nullptr;
    QComboBox* currentRangeComboBox = nullptr;
    QComboBox* voltageRangeComboBox = nullptr;
    QComboBox* samplingRateComboBox = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* controlsLabel = nullptr;
    QLabel* analysisLabel = nullptr;
    QLabel* itemsLabel = nullptr;
};

// Voltage clamp: "V-Hold", the voltage-clamp voltage ranges as stimulus
// ranges, "None" first among the current ranges.
class VoltageProtocolEditor : public virtual ProtocolEditor {
    Q_OBJECT

public:
    int getCurrentRangeIdx() const override;
    int getVoltageRangeIdx() const override;
    void updateHoldRange() override;
    void setStimulusRange(int rangeIdx) override;

protected:
    VoltageProtocolEditor();
    bool readStimulusRange(int rangeIdx, RangedMeasurement_t& range) const override;
};

// Current clamp: "I-Hold", the current-clamp current ranges as stimulus
// ranges, "None" first among the voltage ranges.
class CurrentProtocolEditor : public virtual ProtocolEditor {
    Q_OBJECT

public:
    int getCurrentRangeIdx() const override;
    int getVoltageRangeIdx() const override;
    void updateHoldRange() override;
    void setStimulusRange(int rangeIdx) override;

protected:
    CurrentProtocolEditor();
    bool readStimulusRange(int rangeIdx, RangedMeasurement_t& range) const override;
};

// Episodic: "Sweeps items" and the sweeps row.
class EpisodicProtocolEditor : public virtual ProtocolEditor {
    Q_OBJECT

protected:
    EpisodicProtocolEditor();
};

// Gap free: "Gap-free items"; the sweeps row is hidden.
class GapfreeProtocolEditor : public virtual ProtocolEditor {
    Q_OBJECT

protected:
    GapfreeProtocolEditor();
};

class EpisodicVoltageProtocolEditor : public VoltageProtocolEditor, public EpisodicProtocolEditor {
    Q_OBJECT

public:
    EpisodicVoltageProtocolEditor(const ProtocolDeviceInfo* device,
        RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget,
        const QString& name);
};

class GapfreeVoltageProtocolEditor : public VoltageProtocolEditor, public GapfreeProtocolEditor {
    Q_OBJECT

public:
    GapfreeVoltageProtocolEditor(const ProtocolDeviceInfo* device,
        RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget,
        const QString& name);
};

class EpisodicCurrentProtocolEditor : public CurrentProtocolEditor, public EpisodicProtocolEditor {
    Q_OBJECT

public:
    EpisodicCurrentProtocolEditor(const ProtocolDeviceInfo* device,
        RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget,
        const QString& name);
};

class GapfreeCurrentProtocolEditor : public CurrentProtocolEditor, public GapfreeProtocolEditor {
    Q_OBJECT

public:
    GapfreeCurrentProtocolEditor(const ProtocolDeviceInfo* device,
        RangedMeasurement_t* sharedStimulusRange, ProtocolWidget* protocolWidget,
        const QString& name);
};

#endif
