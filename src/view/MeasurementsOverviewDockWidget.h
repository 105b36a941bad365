#ifndef TAVU_VIEW_MEASUREMENTSOVERVIEWDOCKWIDGET_H
#define TAVU_VIEW_MEASUREMENTSOVERVIEWDOCKWIDGET_H

#include "analysis/StatisticsResult.h"
#include "devicelib/core/Measurement.h"

#include <QDockWidget>

#include <cstdint>
#include <vector>

class CopyableTable;
class QVBoxLayout;

// The "Measurements Overview" dock: one table row per selected channel with
// its live statistics, its latest offset and liquid-junction voltage, each
// value beside its unit, under a title row that is copied like data; and an
// "extract" button that asks for a file name for the CSV export.
//
// Statistics show in their range's prefix. Offsets and liquid-junction
// voltages, which the device keeps in base units, show in the prefix that
// puts the number between 1 and 1000 (2e-12 A as 2.000000 pA).
class MeasurementsOverviewDockWidget : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int ColumnsNum = 15;

    MeasurementsOverviewDockWidget(std::vector<uint16_t> channelIndexes, int voltageChannelsNum,
        int currentChannelsNum, QWidget* parent);
    ~MeasurementsOverviewDockWidget() override;

    // Stores the channels shown and sets the row count; the values move to
    // their new rows with the next results of each kind.
    void setChannels(std::vector<uint16_t> channels);
    // Lists indexed by channel; a row whose channel has no entry shows empty
    // cells for that kind of result.
    void setLiveStatisticsResults(std::vector<StatisticsResult> results);
    void setOffsetRecalibrationResults(std::vector<Measurement_t> results);
    void setLiquidJunctionResults(std::vector<Measurement_t> results);

    CopyableTable* getTable() const { return table; }

    // A value as "%f" writes it, in the C locale; a unit as its prefix
    // symbol and unit text (a blank for no prefix).
    static QString valueText(double value);
    static QString unitText(const Measurement_t& measurement);

signals:
    void sigAppliedHoldValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> holdValues);
    void sigAppliedStimHalfValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> halfValues);
    void extract(QString fileName);

public slots:
    void onUpdate();

private:
    void onExtractClicked();
    void setCell(int row, int column, const QString& text);
    void writePair(int row, int column, const Measurement_t& measurement);
    void clearPair(int row, int column);
    void setProcedureResults(int column, const std::vector<Measurement_t>& results);

    QVBoxLayout* mainLayout = nullptr;
    CopyableTable* table = nullptr;
    std::vector<uint16_t> channelIndexes;
    int voltageChannelsNum;
    int currentChannelsNum;
};

#endif
