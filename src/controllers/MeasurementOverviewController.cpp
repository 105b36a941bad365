/*
 * Keeps two holders of the same values in step: the record that the CSV export reads and the dock
 * that displays them. Statistics come by signal from the live consumer, which the dock's
 * visibility switches on and off. Offsets and liquid-junction voltages are instead fetched from
 * the device when a procedure reports that it is no longer running. In each result handler the
 * values go to the record and then to the dock. The destructor takes the parts down in a fixed
 * order, starting with the dock's signals.
 */
#include "controllers/MeasurementOverviewController.h"

#include "analysis/LiveStatisticsConsumer.h"
#include "controllers/MeasurementOverviewData.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"
#include "ui/ModalSeam.h"
#include "view/MainWindow.h"
#include "view/MeasurementsOverviewDockWidget.h"

MeasurementOverviewController::MeasurementOverviewController(
    DeviceFacade* deviceFacade, DeviceDataProducer* producer, MainWindow* mainWindow)
    : QObject(nullptr)
    , deviceFacade(deviceFacade)
    , mainWindow(mainWindow)
{
    voltageChannelsNum = deviceFacade->getVoltageChannelsNum();
    currentChannelsNum = deviceFacade->getCurrentChannelsNum();
    selectedChannels = deviceFacade->getSelectedChannelsIndexes();
    dockWidget = new MeasurementsOverviewDockWidget(
        selectedChannels, voltageChannelsNum, currentChannelsNum, mainWindow);
    overviewData = std::make_unique<MeasurementOverviewData>(
        selectedChannels, voltageChannelsNum, currentChannelsNum);
    connect(dockWidget, &MeasurementsOverviewDockWidget::extract, this,
        &MeasurementOverviewController::exportCsv);
    liveStatisticsConsumer = std::make_unique<LiveStatisticsConsumer>(deviceFacade, producer);
    connect(liveStatisticsConsumer.get(), &LiveStatisticsConsumer::sigResult, this,
        &MeasurementOverviewController::onLiveStatisticsResults);
    // Connected only once the consumer exists, because the slot uses it without a check. Handing
    // the dock to the main window comes later still, so a visibility change that this brings about
    // finds everything in place.
    connect(dockWidget, &QDockWidget::visibilityChanged, this,
        &MeasurementOverviewController::onDockVisibilityChanged);
    mainWindow->setMeasurementsOverviewDockWidget(dockWidget);
}

MeasurementOverviewController::~MeasurementOverviewController()
{
    // The dock's hiding on deletion must not reach a consumer being deleted.
    disconnect(dockWidget, nullptr, this, nullptr);
    delete dockWidget;
    dockWidget = nullptr;
    mainWindow->setMeasurementsOverviewDockWidget(nullptr);
    // With the dock's signals disconnected, its hiding no longer reaches onDockVisibilityChanged,
    // so the consumer is stopped directly before it is destroyed.
    liveStatisticsConsumer->onStopConsuming();
    liveStatisticsConsumer.reset();
    overviewData.reset();
}

LiveStatisticsConsumer* MeasurementOverviewController::getConsumer() const
{
    return liveStatisticsConsumer.get();
}

void MeasurementOverviewController::onDockVisibilityChanged(bool visible)
{
    if (visible) {
        liveStatisticsConsumer->onStartConsuming();
    } else {
        liveStatisticsConsumer->onStopConsuming();
    }
}

void MeasurementOverviewController::onChannelsUpdated()
{
    selectedChannels = deviceFacade->getSelectedChannelsIndexes();
    overviewData->setChannels(selectedChannels);
    dockWidget->setChannels(selectedChannels);
}

void MeasurementOverviewController::reloadChannelMapping()
{
    dockWidget->setChannels(deviceFacade->getSelectedChannelsIndexes());
    onChannelsUpdated();
}

// The record keeps the last set delivered, so an export made after the consumer has stopped still
// writes those values.
void MeasurementOverviewController::onLiveStatisticsResults(StatisticsResultWrapper results)
{
    overviewData->setLiveStatisticsResults(results);
    dockWidget->setLiveStatisticsResults(results);
}

void MeasurementOverviewController::onLiquidJunctionResult(bool started)
{
    if (started) {
        return;
    }
    std::vector<uint16_t> channels;
    // Asks for every current channel, not just the selected ones, because the export matches
    // voltages to statistics by position. With four current channels the request is 0, 1, 2, 3.
    for (int i = 0; i < currentChannelsNum; ++i) {
        channels.push_back(static_cast<uint16_t>(i));
    }
    std::vector<Measurement_t> voltages;
    deviceFacade->getDevice()->getLiquidJunctionVoltages(channels, voltages);
    overviewData->setLiquidJunctionResults(voltages);
    dockWidget->setLiquidJunctionResults(voltages);
}

void MeasurementOverviewController::onOffsetRecalibrationResult(bool started)
{
    if (started) {
        return;
    }
    MessageDispatcher* device = deviceFacade->getDevice();
    // Starts at a value that neither branch below accepts, so a modality left unset ends in the
    // return and the offsets already shown stay as they are.
    ClampingModality_t modality = ClampingModalitiesNum;
    device->getClampingModality(modality);
    CalibrationParams_t calibration;
    device->getCalibParams(calibration);
    uint32_t rangeIdx = 0;
    const std::vector<std::vector<Measurement_t>>* table = nullptr;
    // The clamp decides both the table and the range that indexes it: voltage clamp takes current
    // offsets by current range, the two current clamps take voltage offsets by voltage range. In
    // voltage clamp with range index 2, the row used is vcCurrentOffsets[2], one offset per
    // channel.
    if (modality == VoltageClamp) {
        device->getVCCurrentRangeIdx(rangeIdx);
        table = &calibration.vcCurrentOffsets;
    } else if (modality == ZeroCurrentClamp || modality == CurrentClamp) {
        device->getCCVoltageRangeIdx(rangeIdx);
        table = &calibration.ccVoltageOffsets;
    } else {
        return;
    }
    // No table for the range in use: the overview shows no offsets.
    std::vector<Measurement_t> offsets;
    // With two rows and range index 2 the test 2 < 2 fails and the list stays empty, which
    // replaces the earlier offsets in the record and the dock.
    if (rangeIdx < table->size()) {
        offsets = (*table)[rangeIdx];
    }
    overviewData->setOffsetRecalibrationResults(offsets);
    dockWidget->setOffsetRecalibrationResults(offsets);
}

void MeasurementOverviewController::exportCsv(const QString& fileName)
{
    // The path travels as UTF-8, the encoding QString::fromStdString expects on the other side, so
    // names outside ASCII survive.
    if (!overviewData->exportCsv(fileName.toUtf8().toStdString())) {
        ModalSeam::warning(QStringLiteral("Warning"), QStringLiteral("File could not be saved."));
    }
}
