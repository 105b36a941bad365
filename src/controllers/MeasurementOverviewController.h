#ifndef TAVU_CONTROLLERS_MEASUREMENTOVERVIEWCONTROLLER_H
#define TAVU_CONTROLLERS_MEASUREMENTOVERVIEWCONTROLLER_H

#include "analysis/StatisticsResult.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class DeviceDataProducer;
class DeviceFacade;
class LiveStatisticsConsumer;
class MainWindow;
class MeasurementOverviewData;
class MeasurementsOverviewDockWidget;

// The measurements overview: its dock, the record of the latest values with
// the CSV export, and the live-statistics consumer, which runs only while
// the dock is visible. Selection changes, the offsets after a recalibration
// and the liquid-junction voltages after a compensation reach the record
// and the dock; an export that cannot be written is reported with a
// warning box.
//
// One per connection, in the GUI thread.
class MeasurementOverviewController : public QObject {
    Q_OBJECT

public:
    MeasurementOverviewController(
        DeviceFacade* deviceFacade, DeviceDataProducer* producer, MainWindow* mainWindow);
    ~MeasurementOverviewController() override;

    LiveStatisticsConsumer* getConsumer() const;
    MeasurementsOverviewDockWidget* getDockWidget() const { return dockWidget; }
    const MeasurementOverviewData& getData() const { return *overviewData; }
    void reloadChannelMapping();

public slots:
    void onChannelsUpdated();
    void onOffsetRecalibrationResult(bool started);
    void onLiquidJunctionResult(bool started);
    void onDockVisibilityChanged(bool visible);

private slots:
    void onLiveStatisticsResults(StatisticsResultWrapper results);

private:
    void exportCsv(const QString& fileName);

    DeviceFacade* deviceFacade;
    MainWindow* mainWindow;
    // Owned; deleted by the destructor.
    MeasurementsOverviewDockWidget* dockWidget = nullptr;
    std::unique_ptr<MeasurementOverviewData> overviewData;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
    std::vector<uint16_t> selectedChannels;
    std::unique_ptr<LiveStatisticsConsumer> liveStatisticsConsumer;
};

#endif
