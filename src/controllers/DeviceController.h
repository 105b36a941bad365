#ifndef TAVU_CONTROLLERS_DEVICECONTROLLER_H
#define TAVU_CONTROLLERS_DEVICECONTROLLER_H

#include "controllers/DeviceControlEnabling.h"
#include "controllers/DeviceMetaTypes.h"
#include "controllers/DeviceSettingCommands.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"

#include <QObject>

#include <cstdint>
#include <memory>

class DeviceControlDockWidget;
class DeviceFacade;
class DeviceOptionReader;
class MainWindow;

// The controller of the "Device controls" dock. It builds the dock from the
// device's option lists, hands it to the window, applies every choice of the
// dock to the device (DeviceSettingCommands) and re-emits each applied
// setting, so that the application reads it back and passes it on. It
// answers the range and sampling-rate requests of the protocol lists in the
// same way, and locks the range, rate and downsampling controls while a
// recording or a protocol runs (DeviceControlEnabling).
//
// One per connection, in the GUI thread; deleting it deletes the dock.
class DeviceController : public QObject {
    Q_OBJECT

public:
    DeviceController(DeviceFacade* deviceFacade, MainWindow* mainWindow);
    ~DeviceController() override;

    void setRecording(bool rec);
    void setProtocolRunning(bool running);
    // Whether each group of controls is free to change at the moment.
    const DeviceControlEnabling::States& controlStates() const { return enabling->states(); }

    DeviceControlDockWidget* getDockWidget() const;

    // Makes the protocol lists' requests select ranges and rates like the
    // dock does, when the device runs protocols: the current-clamp list's
    // current range, voltage range and sampling rate, then the voltage-clamp
    // list's. A list is any object with the signals requestCurrentRange(int),
    // requestVoltageRange(int) and requestSamplingRate(int). Answers whether
    // the connections were made.
    template <typename List> bool connectProtocolLists(List* currentList, List* voltageList);

signals:
    void sigVcCurrentRangeSelected(int idx);
    void sigVcVoltageRangeSelected(int idx);
    void sigCcCurrentRangeSelected(int idx);
    void sigCcVoltageRangeSelected(int idx);
    void sigVcVoltageFilterSelected(int idx);
    void sigCcCurrentFilterSelected(int idx);
    void sigSamplingRateSelected(int idx);
    // Carries the ratio itself.
    void sigDownsamplingRatioSelected(int idx);
    void sigClampingModalitySelected(ClampingModality_t mode);

public slots:
    void onVcCurrentRangeSelected(uint16_t idx);
    void onVcVoltageRangeSelected(uint16_t idx);
    void onCcVoltageRangeSelected(uint16_t idx);
    void onCcCurrentRangeSelected(uint16_t idx);
    void onVcVoltageFilterSelected(uint16_t idx);
    void onCcCurrentFilterSelected(uint16_t idx);
    void onSamplingRateSelected(uint16_t idx);
    void onDownsamplingRatioSelected(uint16_t ratio);
    void onClampingModalitySelected(ClampingModality_t mode);
    void onCustomOptionSelected(uint32_t customOptionIdx, int idx);
    void onCustomDoubleChanged(uint32_t customDoubleIdx, double value);

private:
    void announce(DeviceSettingCommands::Setting setting, int value);
    void applyEnabling(const DeviceControlEnabling::Change& change);
    ErrorCodes_t deviceHasProtocols() const;

    DeviceFacade* deviceFacade;
    MainWindow* mainWindow;
    std::unique_ptr<DeviceOptionReader> options;
    std::unique_ptr<DeviceSettingCommands> commands;
    std::unique_ptr<DeviceControlEnabling> enabling;
    std::unique_ptr<DeviceControlDockWidget> dockWidget;
};

template <typename List>
bool DeviceController::connectProtocolLists(List* currentList, List* voltageList)
{
    if (currentList == nullptr || voltageList == nullptr || deviceHasProtocols() != Success) {
        return false;
    }
    DeviceSettingCommands* settings = commands.get();
    connect(currentList, &List::requestCurrentRange, this,
        [settings](int idx) { settings->selectCcCurrentRange(idx); });
    connect(currentList, &List::requestVoltageRange, this,
        [settings](int idx) { settings->selectCcVoltageRange(idx); });
    connect(currentList, &List::requestSamplingRate, this,
        [settings](int idx) { settings->selectSamplingRate(idx); });
    connect(voltageList, &List::requestCurrentRange, this,
        [settings](int idx) { settings->selectVcCurrentRange(idx); });
    connect(voltageList, &List::requestVoltageRange, this,
        [settings](int idx) { settings->selectVcVoltageRange(idx); });
    connect(voltageList, &List::requestSamplingRate, this,
        [settings](int idx) { settings->selectSamplingRate(idx); });
    return true;
}

#endif
