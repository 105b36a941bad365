#ifndef TAVU_CONTROLLERS_COMPENSATIONCONTROLLER_H
#define TAVU_CONTROLLERS_COMPENSATIONCONTROLLER_H

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class CompensationControlDockWidget;
class PanelDeviceReader;
class MainWindow;
class MessageDispatcher;

// The controller of the "Compensation controls" dock. A device that offers
// none of the compensations the dock can set (pipette capacitance in either
// clamp, membrane capacitance, access resistance, correction, prediction)
// gets no dock. Otherwise each "Apply" goes to the device through
// CompensationCommands, and the values and ranges the device then holds go
// back into the dock.
//
// One per connection, in the GUI thread; it owns the dock.
class CompensationController : public QObject {
    Q_OBJECT

public:
    CompensationController(MessageDispatcher* device, MainWindow* mainWindow);
    ~CompensationController() override;

    // Null when the device offers no compensation.
    CompensationControlDockWidget* getDockWidget() const { return dockWidget; }

private slots:
    void onCompensationApplied(std::vector<uint16_t> channelIndexes, std::vector<bool> cfastEn,
        std::vector<bool> cslowRsEn, std::vector<bool> rsCpEn, std::vector<bool> rsPgEn,
        std::vector<double> cfastValues, std::vector<double> cslowValues,
        std::vector<double> rsValues, std::vector<double> rsCpValues,
        std::vector<double> rsPgValues, std::vector<uint16_t> rsBWValueIdxs,
        std::vector<bool> ccCfastEn, std::vector<double> ccCfastValues);

private:
    MessageDispatcher* device;
    MainWindow* mainWindow;
    // What the dock reads of the device; outlives the dock.
    std::unique_ptr<PanelDeviceReader> reader;
    // Owned; deleted by the destructor.
    CompensationControlDockWidget* dockWidget = nullptr;
};

#endif
