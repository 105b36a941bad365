#ifndef TAVU_VIEW_BOARDCONTROLDOCKWIDGET_H
#define TAVU_VIEW_BOARDCONTROLDOCKWIDGET_H

#include "devicelib/core/Measurement.h"

#include <QDockWidget>

#include <cstdint>
#include <vector>

class PanelDeviceSource;
class QDoubleSpinBox;
class QGridLayout;

// The "Board controls" dock: a gate and a source voltage per board, each
// column only when the device offers it, with an "ALL" row whose value the
// "Set all gates" and "Set all sources" buttons copy into every board. Each
// of the three buttons applies: only boards whose value differs from the one
// applied last are sent, in ascending board order.
class BoardControlDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The source must outlive the dock.
    BoardControlDockWidget(const PanelDeviceSource* device, QWidget* parent);
    ~BoardControlDockWidget() override;

    // The boards whose box value differs from the last applied value, in
    // ascending order; doubles compared exactly, a NaN on either side
    // counts as a change.
    static std::vector<uint16_t> changedBoards(
        const std::vector<double>& boxValues, const std::vector<double>& lastValues);

    const std::vector<QDoubleSpinBox*>& getGateSpinBoxes() const { return gateSpinBoxes; }
    const std::vector<QDoubleSpinBox*>& getSourceSpinBoxes() const { return sourceSpinBoxes; }
    const std::vector<double>& getGateValues() const { return gateValues; }
    const std::vector<double>& getSourceValues() const { return sourceValues; }

signals:
    void sigGateSourceVoltagesApplied(std::vector<uint16_t> gateVoltageBoardIndexes,
        std::vector<Measurement_t> gateVoltages, std::vector<uint16_t> sourceVoltageBoardIndexes,
        std::vector<Measurement_t> sourceVoltages);

private:
    // Builds one voltage column; answers the "ALL" box.
    QDoubleSpinBox* buildColumn(QGridLayout* grid, int column, const RangedMeasurement_t& range,
        const QString& setAllText, std::vector<QDoubleSpinBox*>& spinBoxes,
        std::vector<double>& values, int boards);
    void apply();

    const PanelDeviceSource* device;
    std::vector<double> gateValues;
    std::vector<double> sourceValues;
    std::vector<QDoubleSpinBox*> gateSpinBoxes;
    std::vector<QDoubleSpinBox*> sourceSpinBoxes;
};

#endif
