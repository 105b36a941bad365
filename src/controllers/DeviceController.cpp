/*
 * Stands between the device-controls dock, the device and the rest of the application. A choice in
 * the dock or a call to one of the public slots goes to DeviceSettingCommands, whose callback
 * returns through announce and leaves as a signal of this class. Recording and protocol changes
 * take another path: DeviceControlEnabling works out what changes, and applyEnabling hands that to
 * the dock. The facade and the window are borrowed, and the window must still exist when the
 * controller is deleted.
 */
#include "controllers/DeviceController.h"

#include "controllers/DeviceOptionReader.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"
#include "view/DeviceControlDockWidget.h"
#include "view/MainWindow.h"

DeviceController::DeviceController(DeviceFacade* deviceFacade, MainWindow* mainWindow)
    : QObject(nullptr)
    , deviceFacade(deviceFacade)
    , mainWindow(mainWindow)
{
    options = std::make_unique<DeviceOptionReader>(deviceFacade->getDevice());
    // The callback captures this, which works because commands is owned here and goes away with
    // the controller.
    commands = std::make_unique<DeviceSettingCommands>(deviceFacade->getDevice(),
        [this](DeviceSettingCommands::Setting setting, int value) { announce(setting, value); });

    // The sizes are taken once, so the locking rules keep working with the lists as they were at
    // construction.
    DeviceControlEnabling::Counts counts;
    counts.vcCurrentRanges = options->vcCurrentRanges().size();
    counts.vcVoltageRanges = options->vcVoltageRanges().size();
    counts.ccCurrentRanges = options->ccCurrentRanges().size();
    counts.ccVoltageRanges = options->ccVoltageRanges().size();
    counts.samplingRates = options->samplingRates().size();
    enabling = std::make_unique<DeviceControlEnabling>(counts);

    // The dock gets a raw pointer to options, so options has to be built before it and destroyed
    // after it.
    dockWidget = std::make_unique<DeviceControlDockWidget>(options.get());
    mainWindow->setDeviceControlDockWidget(dockWidget.get());

    DeviceControlDockWidget* dock = dockWidget.get();
    DeviceSettingCommands* settings = commands.get();
    using Dock = DeviceControlDockWidget;
    // The lambdas need only the commands pointer; passing this as the context object makes Qt drop
    // the connections with the controller and run the lambdas in its thread.
    connect(dock, &Dock::sigVcCurrentRangeSelected, this,
        [settings](int idx) { settings->selectVcCurrentRange(idx); });
    connect(dock, &Dock::sigVcVoltageRangeSelected, this,
        [settings](int idx) { settings->selectVcVoltageRange(idx); });
    connect(dock, &Dock::sigCcCurrentRangeSelected, this,
        [settings](int idx) { settings->selectCcCurrentRange(idx); });
    connect(dock, &Dock::sigCcVoltageRangeSelected, this,
        [settings](int idx) { settings->selectCcVoltageRange(idx); });
    connect(dock, &Dock::sigVcVoltageFilterSelected, this,
        [settings](int idx) { settings->selectVcVoltageFilter(idx); });
    connect(dock, &Dock::sigCcCurrentFilterSelected, this,
        [settings](int idx) { settings->selectCcCurrentFilter(idx); });
    connect(dock, &Dock::sigSamplingRateSelected, this,
        [settings](int idx) { settings->selectSamplingRate(idx); });
    connect(dock, &Dock::sigDownsamplingRatioSelected, this,
        [settings](int ratio) { settings->selectDownsamplingRatio(ratio); });
    connect(dock, &Dock::sigClampingModalitySelected, this,
        [settings](ClampingModality_t mode) { settings->selectClampingModality(mode); });
    connect(dock, &Dock::sigCustomOptionSelected, this,
        [settings](uint option, int idx) { settings->selectCustomOption(option, idx); });
    connect(dock, &Dock::sigCustomDoubleChanged, this,
        [settings](uint value, double number) { settings->setCustomDouble(value, number); });
}

DeviceController::~DeviceController()
{
    // Deleted here rather than with the other members, so that the dock goes while options and
    // commands still exist, and the window is then told that it has no dock any more.
    dockWidget.reset();
    mainWindow->setDeviceControlDockWidget(nullptr);
}

DeviceControlDockWidget* DeviceController::getDockWidget() const
{
    return dockWidget.get();
}

// Success means yes and any other code means no, which is how connectProtocolLists reads it. Being
// defined here, it spares the template in the header the full DeviceFacade type.
ErrorCodes_t DeviceController::deviceHasProtocols() const
{
    return deviceFacade->getDevice()->hasProtocols();
}

void DeviceController::announce(DeviceSettingCommands::Setting setting, int value)
{
    using Setting = DeviceSettingCommands::Setting;
    // Custom options and custom numbers have no case here, so no signal of this class reports
    // them.
    switch (setting) {
    case Setting::VcCurrentRange:
        emit sigVcCurrentRangeSelected(value);
        break;
    case Setting::VcVoltageRange:
        emit sigVcVoltageRangeSelected(value);
        break;
    case Setting::CcCurrentRange:
        emit sigCcCurrentRangeSelected(value);
        break;
    case Setting::CcVoltageRange:
        emit sigCcVoltageRangeSelected(value);
        break;
    case Setting::VcVoltageFilter:
        emit sigVcVoltageFilterSelected(value);
        break;
    case Setting::CcCurrentFilter:
        emit sigCcCurrentFilterSelected(value);
        break;
    case Setting::SamplingRate:
        emit sigSamplingRateSelected(value);
        break;
    case Setting::DownsamplingRatio:
        emit sigDownsamplingRatioSelected(value);
        break;
    case Setting::ClampingModality:
        // The callback carries each setting as an int, so the modality is cast back to its enum.
        // The other values go out unchanged.
        emit sigClampingModalitySelected(static_cast<ClampingModality_t>(value));
        break;
    }
}

void DeviceController::setRecording(bool rec)
{
    // The rules update their own states before the dock is touched, so controlStates already gives
    // the new state while the dock's setters run.
    applyEnabling(enabling->setRecording(rec));
}

void DeviceController::setProtocolRunning(bool running)
{
    applyEnabling(enabling->setProtocolRunning(running));
}

void DeviceController::applyEnabling(const DeviceControlEnabling::Change& change)
{
    DeviceControlDockWidget* dock = dockWidget.get();
    using Dock = DeviceControlDockWidget;
    const auto apply = [dock](const std::optional<bool>& value, void (Dock::*setter)(bool)) {
        // Only controls present in the change are touched. For example, setProtocolRunning(true)
        // fills in the two stimulus ranges with false, so the dock gets two setter calls and the
        // other four controls keep their state.
        if (value) {
            (dock->*setter)(*value);
        }
    };
    apply(change.vcVoltageRanges, &DeviceControlDockWidget::setVcVoltageRangesEnabled);
    apply(change.ccCurrentRanges, &DeviceControlDockWidget::setCcCurrentRangesEnabled);
    apply(change.vcCurrentRanges, &DeviceControlDockWidget::setVcCurrentRangesEnabled);
    apply(change.ccVoltageRanges, &DeviceControlDockWidget::setCcVoltageRangesEnabled);
    apply(change.samplingRates, &DeviceControlDockWidget::setSamplingRatesEnabled);
    apply(change.downsampling, &DeviceControlDockWidget::setDownsamplingEnabled);
}

void DeviceController::onVcCurrentRangeSelected(uint16_t idx)
{
    // This slot and those below let callers other than the dock use the same commands, so their
    // settings take the same way to the device and back through announce. A 16-bit index widens to
    // int without loss.
    commands->selectVcCurrentRange(idx);
}

void DeviceController::onVcVoltageRangeSelected(uint16_t idx)
{
    commands->selectVcVoltageRange(idx);
}

void DeviceController::onCcVoltageRangeSelected(uint16_t idx)
{
    commands->selectCcVoltageRange(idx);
}

void DeviceController::onCcCurrentRangeSelected(uint16_t idx)
{
    commands->selectCcCurrentRange(idx);
}

void DeviceController::onVcVoltageFilterSelected(uint16_t idx)
{
    commands->selectVcVoltageFilter(idx);
}

void DeviceController::onCcCurrentFilterSelected(uint16_t idx)
{
    commands->selectCcCurrentFilter(idx);
}

void DeviceController::onSamplingRateSelected(uint16_t idx)
{
    commands->selectSamplingRate(idx);
}

void DeviceController::onDownsamplingRatioSelected(uint16_t ratio)
{
    commands->selectDownsamplingRatio(ratio);
}

void DeviceController::onClampingModalitySelected(ClampingModality_t mode)
{
    commands->selectClampingModality(mode);
}

void DeviceController::onCustomOptionSelected(uint32_t customOptionIdx, int idx)
{
    commands->selectCustomOption(customOptionIdx, idx);
}

void DeviceController::onCustomDoubleChanged(uint32_t customDoubleIdx, double value)
{
    commands->setCustomDouble(customDoubleIdx, value);
}
