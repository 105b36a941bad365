#ifndef TAVU_VIEW_MULTIPLECHANNELCONTROLDOCKWIDGET_H
#define TAVU_VIEW_MULTIPLECHANNELCONTROLDOCKWIDGET_H

#include "devicelib/core/Measurement.h"
#include "view/OptionGroupBuilder.h"

#include <QDockWidget>

#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QWidget;

// The "Multiple channel controls" dock: one group of push buttons for each
// per-channel switch the device has (channels, calibration resistors,
// stimuli, the zap pulse, the offset-correction procedures) and the big-plot
// membership. Every button only emits a signal; the controller applies the
// action to the channels selected at that moment.
//
// The offset-correction group offers the guided sequence (Start, Stop); the
// "Expert" box swaps it for the buttons of each procedure.
class MultipleChannelControlDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // Which groups the dock shows, as the device answers its feature
    // queries. The big-plot group is always shown.
    struct Features {
        bool channelOnOff = false;
        bool calibrationResistors = false;
        bool stimulusOnOff = false;
        // The zap pulse's duration range (unit "s"), when the device zaps.
        std::optional<RangedMeasurement_t> zapRange;
        // Liquid-junction compensation, and with it the offset-correction
        // procedures.
        bool liquidJunction = false;
    };

    // The zap spin box's value in milliseconds at construction.
    static constexpr double InitialZapMs = 100.0;

    explicit MultipleChannelControlDockWidget(const Features& features, QWidget* parent = nullptr);
    ~MultipleChannelControlDockWidget() override;

    // Both need the offset-correction group (devices with liquid-junction
    // compensation); without it they do nothing and answer false.
    void setExpertEnabled(bool enabled);
    bool isExpertChecked() const;

    // A duration range re-expressed in milliseconds (prefix index 4).
    static RangedMeasurement_t toMilliseconds(const RangedMeasurement_t& range);

signals:
    void sigTurnChannelOn();
    void sigTurnChannelOff();
    void sigTurnCalibrationResistorsOn();
    void sigTurnCalibrationResistorsOff();
    void sigStartOffsetCorrection();
    void sigStopOffsetCorrection();
    void sigTurnOffsetRecalibrationOn();
    void sigTurnOffsetRecalibrationOff();
    void sigResetOffsetRecalibration();
    void sigTurnLjcOn();
    void sigTurnLjcOff();
    void sigResetLj();
    void sigTurnStimulsOn();
    void sigTurnStimulsOff();
    // The duration in milliseconds: {value, 4, "s"}.
    void sigZap(Measurement_t duration);
    void sigAddToBigPlot();
    void sigRemoveFromBigPlot();

private:
    using ButtonOption = OptionGroupBuilder::ButtonOption<MultipleChannelControlDockWidget>;
    // A group of two buttons that the device's feature shows.
    struct SwitchGroupOption {
        bool Features::*shown;
        const char* title;
        const char* objectName;
        ButtonOption buttons[2];
    };

    // A titled group with a row of buttons, added to the dock's layout.
    QGroupBox* addGroup(const QString& title, const char* objectName);
    // The on/off groups of the channel switches the device has.
    void addSwitchGroups(const Features& features);
    void addZapGroup(const RangedMeasurement_t& zapRange);
    // The offset-correction group: Expert, the guided Start and Stop, and
    // the buttons of each procedure (shown with Expert).
    void addOffsetCorrectionGroup();
    void onExpertClicked(bool checked);

    // The widget that holds the groups.
    QWidget* content_ = nullptr;
    QPushButton* channelsOnButton = nullptr;
    QPushButton* channelsOffButton = nullptr;
    QPushButton* calibrationResistorsOnButton = nullptr;
    QPushButton* calibrationResistorsOffButton = nullptr;
    QPushButton* stimuliOnButton = nullptr;
    QPushButton* stimuliOffButton = nullptr;
    QPushButton* zapButton = nullptr;
    QDoubleSpinBox* zapSpinBox = nullptr;
    QPushButton* startOffsetCorrectionButton = nullptr;
    QPushButton* stopOffsetCorrectionButton = nullptr;
    QCheckBox* expertCheckBox = nullptr;
    QWidget* startStopRow = nullptr;
    QGroupBox* offsetRecalibrationGroup = nullptr;
    QPushButton* offsetRecalibrationOnButton = nullptr;
    QPushButton* offsetRecalibrationOffButton = nullptr;
    QPushButton* offsetRecalibrationResetButton = nullptr;
    QGroupBox* ljcGroup = nullptr;
    QPushButton* ljcOnButton = nullptr;
    QPushButton* ljcOffButton = nullptr;
    QPushButton* ljcResetButton = nullptr;
    QPushButton* addToBigPlotButton = nullptr;
    QPushButton* removeFromBigPlotButton = nullptr;
};

#endif
