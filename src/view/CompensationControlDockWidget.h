#ifndef TAVU_VIEW_COMPENSATIONCONTROLDOCKWIDGET_H
#define TAVU_VIEW_COMPENSATIONCONTROLDOCKWIDGET_H

#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <QDockWidget>

#include <cstdint>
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

signals:
    void sigCompensationsApplied(std::vector<uint16_t> channelIndexes, std::vector<bool> cfastEn,
        std::vector<bool> cslowRsEn, std::vector<bool> rsCpEn, std::vector<bool> rsPgEn,
        std::vector<double> cfastValues, std::vector<double> cslowValues,
        std::vector<double> rsValues, std::vector<double> rsCpValues,
        std::vector<double> rsPgValues, std::vector<uint16_t> rsBWValueIdxs,
        std::vector<bool> ccCfastEn, std::vector<double> ccCfastValues);

private:
    int currentChannels() const;
    // A scroll host around a new channel grid, added to parentLayout.
    QGridLayout* addChannelGrid(QVBoxLayout* parentLayout);
    // A spacer and a check box in every cell, into checkBoxes.
    void addCheckBoxes(const std::vector<QHBoxLayout*>& cells, std::vector<QCheckBox*>& checkBoxes);
    // One spin box per cell for parameter, set up from the device's ranges
    // and value; false when the device does not deliver them.
    bool readFeatures(CompensationUserParams_t parameter, std::vector<RangedMeasurement_t>& ranges,
        double& value) const;
    void addValueColumn(const std::vector<QHBoxLayout*>& cells,
        const std::vector<RangedMeasurement_t>& ranges, double value,
        std::vector<QDoubleSpinBox*>& spinBoxes, bool closeWithSpacer);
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
    std::vector<QHBoxLayout*> cfastCells;
    std::vector<QHBoxLayout*> cslowRsCells;
    std::vector<QHBoxLayout*> rsCorrCells;
    std::vector<QHBoxLayout*> rsPredCells;
    std::vector<QHBoxLayout*> ccCfastCells;
    // The rows built at construction.
    int channelsNum = 0;
};

#endif
