#ifndef TAVU_VIEW_PROTOCOL_STOREDPROTOCOLEDITOR_H
#define TAVU_VIEW_PROTOCOL_STOREDPROTOCOLEDITOR_H

// What a stored protocol (ProtocolWidget) needs of its editor dialog: the
// widgets that hold the protocol's settings, its items, the record it is
// stored as, and the few calls that keep the editor's preview in step.
//
// The protocol editor implements it. A ProtocolWidget builds its editor
// through the factory installed here, which the part of the application
// that provides the editor sets once; with no factory installed the widget
// has no editor and answers as a protocol without settings.

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolRecords.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ProtocolDeviceInfo;
class ProtocolDropItem;
class ProtocolWidget;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QSpinBox;

class StoredProtocolEditor {
public:
    // episodic: 1 episodic, 0 gap free; clampingModality: 0 voltage clamp,
    // 2 current clamp. The editor writes the range it selects into
    // stimulusRange (owned by the widget, which outlives the editor).
    using Factory = std::function<std::unique_ptr<StoredProtocolEditor>(int episodic,
        int clampingModality, const ProtocolDeviceInfo* device, RangedMeasurement_t* stimulusRange,
        ProtocolWidget* protocolWidget, const QString& name)>;

    virtual ~StoredProtocolEditor() = default;

    // Installs the factory; answers the one it replaces (empty: none).
    static Factory setFactory(Factory factory);
    // A new editor from the installed factory; null when none is installed.
    static std::unique_ptr<StoredProtocolEditor> create(int episodic, int clampingModality,
        const ProtocolDeviceInfo* device, RangedMeasurement_t* stimulusRange,
        ProtocolWidget* protocolWidget, const QString& name);

    // The dialog the protocol widget runs modally.
    virtual QDialog* dialog() = 0;

    // The settings widgets; a combo the device offers no entries for is null.
    virtual QDoubleSpinBox* getHoldSpinBox() const = 0;
    virtual QCheckBox* getHoldRefCheckBox() const = 0;
    virtual QSpinBox* getSweepsSpinBox() const = 0;
    virtual QComboBox* getCurrentRangeComboBox() const = 0;
    virtual QComboBox* getVoltageRangeComboBox() const = 0;
    virtual QComboBox* getSamplingRateComboBox() const = 0;

    virtual QString getName() const = 0;
    virtual void setName(const QString& name) = 0;

    // Stimulus and loop items in list order; the protocol-wide controls in
    // list order.
    virtual std::vector<ProtocolDropItem*> getProtocolItems() const = 0;
    virtual std::vector<ProtocolDropItem*> getCtrlItems() const = 0;
    // Every analysis item present has valid cursors.
    virtual bool areAnalysesValid() const = 0;

    // The protocol as its file record (the shortcut index left as it is),
    // and a record loaded into the editor.
    virtual YAML::ProtocolFields getProtocol() const = 0;
    virtual void setProtocol(const YAML::ProtocolFields& record) = 0;

    // A holding value for the preview's allowed stimulus range.
    virtual void onHoldingChanged(Measurement_t holding) = 0;
    virtual void setTriggerWarningVisible(bool visible) = 0;
    // Redraws the editor's preview and, when it shows this protocol, the
    // property panel's preview.
    virtual void onUpdateProtocol() = 0;
    // The stimulus range of that index was chosen.
    virtual void onStimulusRangeSelected(int rangeIdx) = 0;
};

#endif
