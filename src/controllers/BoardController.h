#ifndef TAVU_CONTROLLERS_BOARDCONTROLLER_H
#define TAVU_CONTROLLERS_BOARDCONTROLLER_H

#include "devicelib/core/Measurement.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class BoardControlDockWidget;
class PanelDeviceReader;
class MainWindow;
class MessageDispatcher;

// The controller of the "Board controls" dock, for devices that offer a gate
// or a source voltage per board: what the dock applies goes to the device
// and into the device's board models.
//
// One per connection, in the GUI thread; it owns the dock.
class BoardController : public QObject {
    Q_OBJECT

public:
    BoardController(MessageDispatcher* device, MainWindow* mainWindow);
    ~BoardController() override;

    // Null when the device offers neither voltage.
    BoardControlDockWidget* getDockWidget() const { return dockWidget; }

signals:
    void sigGateSourceVoltagesApplied(std::vector<uint16_t> gateVoltageBoardIndexes,
        std::vector<Measurement_t> gateVoltages, std::vector<uint16_t> sourceVoltageBoardIndexes,
        std::vector<Measurement_t> sourceVoltages);

public slots:
    // Sends both lists (also when empty) and stores each value in its board
    // model; results are not examined.
    void onGateSourceVoltagesApplied(std::vector<uint16_t> gateVoltageBoardIndexes,
        std::vector<Measurement_t> gateVoltages, std::vector<uint16_t> sourceVoltageBoardIndexes,
        std::vector<Measurement_t> sourceVoltages);

private:
    MessageDispatcher* device;
    // What the dock reads of the device; outlives the dock.
    std::unique_ptr<PanelDeviceReader> reader;
    // Owned; deleted by the destructor.
    BoardControlDockWidget* dockWidget = nullptr;
    MainWindow* mainWindow;
};

#endif
