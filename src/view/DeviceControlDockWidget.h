#ifndef TAVU_VIEW_DEVICECONTROLDOCKWIDGET_H
#define TAVU_VIEW_DEVICECONTROLDOCKWIDGET_H

#include "devicelib/core/ClampingModality.h"
#include "view/OptionGroupBuilder.h"

#include <QDockWidget>

#include <vector>

class DeviceOptionSource;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

// The "Device controls" dock: a group of radio buttons for every range,
// filter, sampling-rate and clamping-modality choice the device offers, the
// display downsampling ratio with the final sampling rate it gives, and the
// model's own options and values. It is built from, and re-checked against,
// a read-only option source; every choice of the user leaves as a signal,
// which the device controller applies to the device.
//
// Only clicks and finished edits emit: a button checked by the program or a
// value set by it emits nothing. A click on the button already checked
// emits again. Every index is the position of the entry in the device's
// list.
class DeviceControlDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The source must outlive the dock.
    explicit DeviceControlDockWidget(const DeviceOptionSource* source);
    ~DeviceControlDockWidget() override;

    // Emits the checked choices, in this order: the modality; the ranges and
    // the stimulus filter of the device's modality now in force (none in
    // zero-current clamp); the sampling rate; the downsampling ratio; every
    // custom option; every custom value.
    void emitSelections();
    // Shows the groups of the device's modality and checks the entries the
    // device has selected; sets the ratio and the final sampling rate. Emits
    // nothing.
    void refreshFromDevice();

    // Each enables or disables one group, when it exists (the downsampling
    // spin box, not its group).
    void setVcCurrentRangesEnabled(bool enabled);
    void setVcVoltageRangesEnabled(bool enabled);
    void setCcCurrentRangesEnabled(bool enabled);
    void setCcVoltageRangesEnabled(bool enabled);
    void setSamplingRatesEnabled(bool enabled);
    void setDownsamplingEnabled(bool enabled);

    // The text of a modality's button.
    static QString modalityText(ClampingModality_t modality);

signals:
    void sigVcCurrentRangeSelected(int idx);
    void sigVcVoltageRangeSelected(int idx);
    void sigCcCurrentRangeSelected(int idx);
    void sigCcVoltageRangeSelected(int idx);
    void sigVcVoltageFilterSelected(int idx);
    void sigCcCurrentFilterSelected(int idx);
    void sigSamplingRateSelected(int idx);
    void sigCustomOptionSelected(uint customOptionIdx, int idx);
    void sigCustomDoubleChanged(uint customDoubleIdx, double value);
    void sigDownsamplingRatioSelected(int ratio);
    // Carries the modality, not the button's position.
    void sigClampingModalitySelected(ClampingModality_t mode);

private:
    using RadioGroup = OptionGroupBuilder::RadioGroup;

    // Adds a group through the builder and makes a click into the checked
    // state of button i emit (this->*signal)(i).
    RadioGroup addRadioGroup(const OptionGroupBuilder& builder, const QString& title,
        const QStringList& texts, const char* objectName,
        void (DeviceControlDockWidget::*signal)(int));
    // Emits (this->*signal) with the position of the group's checked button.
    void emitChecked(const RadioGroup& group, void (DeviceControlDockWidget::*signal)(int));

    const DeviceOptionSource* device;

    RadioGroup vcCurrentRange;
    RadioGroup vcVoltageRange;
    RadioGroup ccCurrentRange;
    RadioGroup ccVoltageRange;
    RadioGroup vcVoltageFilter;
    RadioGroup ccCurrentFilter;
    RadioGroup samplingRate;
    QGroupBox* downsamplingGroup = nullptr;
    QSpinBox* downsamplingSpinBox = nullptr;
    QLabel* finalSamplingRateLabel = nullptr;
    RadioGroup clampingModality;
    std::vector<ClampingModality_t> clampingModalities;
    std::vector<RadioGroup> customOptions;
    std::vector<OptionGroupBuilder::CustomValueGroup> customDoubles;
};

#endif
