#ifndef TAVU_VIEW_COMPENSATIONCONTROLDOCKWIDGET_H
#define TAVU_VIEW_COMPENSATIONCONTROLDOCKWIDGET_H

#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <QDockWidget>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

class PanelDeviceSource;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

// The "Compensation controls" dock: one row per current channel, with the
// voltage-clamp compensations on the left (pipette capacitance "Cfast",
// membrane capacitance with access resistance "Cslow - Rs", access-resistance
// correction "RsCorr" with its bandwidth "RsBW", prediction "RsPred") and the
// current-clamp pipette capacitance "Cfast" on the right. A column has
// widgets only when the device reports that compensation; "Apply" emits the
// whole grid, and the controller hands back the values and ranges the
// device holds afterwards.
//
// The rows are built a slice at a time over the turns of the event loop
// that follow the construction; the dock's content is disabled until the
// last row is there.
class CompensationControlDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The source must outlive the dock.
    CompensationControlDockWidget(const PanelDeviceSource* device, QWidget* parent);
    ~CompensationControlDockWidget() override;

    // Shows the device's values and compensable ranges after an
    // application. The pipette capacitance of the clamp side not in use
    // keeps its range and value: the controller did not read them.
    void setCompensationValues(std::vector<std::vector<double>> values,
        std::vector<RangedMeasurement_t> cfastRanges, std::vector<RangedMeasurement_t> cslowRanges,
        std::vector<RangedMeasurement_t> rsRanges, std::vector<RangedMeasurement_t> rsCpRanges,
        std::vector<RangedMeasurement_t> rsPgRanges,
        std::vector<RangedMeasurement_t> ccCfastRanges);

    // The widgets of a column, entry i for channel i; empty when the device
    // lacks it.
    const std::vector<QDoubleSpinBox*>& spinBoxes(CompensationUserParams_t parameter) const;
    const std::vector<QCheckBox*>& checkBoxes(CompensationTypes_t type) const;
    const std::vector<QComboBox*>& bandwidthComboBoxes() const { return rsBwComboBoxes; }

    // Every channel's row is built.
    bool rowsBuilt() const { return complete; }
    // Builds the rows still to come at once.
    void buildAllRows();
    // Builds no further rows (the dock is about to go).
    void stopBuildingRows() { rowTimer.stop(); }
    // How long one slice of row building may take, in ms: 10 in the
    // application; with 0 a slice builds one row (tests).
    static void setRowSliceMs(int ms);

signals:
    void sigCompensationsApplied(std::vector<uint16_t> channelIndexes, std::vector<bool> cfastEn,
        std::vector<bool> cslowRsEn, std::vector<bool> rsCpEn, std::vector<bool> rsPgEn,
        std::vector<double> cfastValues, std::vector<double> cslowValues,
        std::vector<double> rsValues, std::vector<double> rsCpValues,
        std::vector<double> rsPgValues, std::vector<uint16_t> rsBWValueIdxs,
        std::vector<bool> ccCfastEn, std::vector<double> ccCfastValues);

private:
    // One value column as the device offers it: present or not, the range
    // of each channel, the value to start with and the unit's suffix.
    struct Column {
        bool present = false;
        std::vector<RangedMeasurement_t> ranges;
        double value = 0.0;
        QString suffix;
    };

    int currentChannels() const;
    // A scroll host around a new channel grid, added to parentLayout.
    QGridLayout* addChannelGrid(QVBoxLayout* parentLayout);
    // The device's ranges and value for parameter; false when the device
    // does not deliver them.
    bool readFeatures(CompensationUserParams_t parameter, std::vector<RangedMeasurement_t>& ranges,
        double& value) const;
    void readColumn(CompensationUserParams_t parameter, Column& column);
    // A spin box of column for the channel of row, set up from the column,
    // added to cell (followed by a spacer when closeWithSpacer).
    QDoubleSpinBox* addValue(
        QHBoxLayout* cell, const Column& column, std::size_t row, bool closeWithSpacer);
    // The widgets of channel i, in both grids, but its bandwidth box.
    void buildRow(int i);
    void buildBandwidthBox(int i);
    // Builds the next row, or after every row the next bandwidth box; false
    // when everything is built.
    bool buildNextPart();
    // Builds rows for up to the slice's time, then leaves the rest to the
    // next turn of the event loop.
    void buildRowSlice();
    void addCheckGrid(QVBoxLayout* parentLayout, const QStringList& titles,
        const std::vector<std::vector<QCheckBox*>*>& columns);
    void onApply();

    const PanelDeviceSource* device;
    std::vector<QCheckBox*> cfastCheckBoxes;
    std::vector<QDoubleSpinBox*> cfastSpinBoxes;
    std::vector<QCheckBox*> cslowRsCheckBoxes;
    std::vector<QDoubleSpinBox*> cslowSpinBoxes;
    std::vector<QDoubleSpinBox*> rsSpinBoxes;
    std::vector<QCheckBox*> rsCorrCheckBoxes;
    std::vector<QDoubleSpinBox*> rsCorrSpinBoxes;
    std::vector<QCheckBox*> rsPredCheckBoxes;
    std::vector<QDoubleSpinBox*> rsPredSpinBoxes;
    std::vector<QComboBox*> rsBwComboBoxes;
    std::vector<QCheckBox*> ccCfastCheckBoxes;
    std::vector<QDoubleSpinBox*> ccCfastSpinBoxes;
    // The channels counted at construction, and the rows built so far.
    int channelsNum = 0;
    int builtRows = 0;
    bool complete = false;
    Column cfast;
    Column cslow;
    Column rs;
    bool cslowRsPresent = false;
    Column rsCorr;
    Column rsPred;
    Column ccCfast;
    bool hasBandwidth = false;
    std::vector<std::string> bandwidthOptions;
    QGridLayout* vcGrid = nullptr;
    QGridLayout* ccGrid = nullptr;
    QWidget* content = nullptr;
    QTimer rowTimer;
};

#endif
