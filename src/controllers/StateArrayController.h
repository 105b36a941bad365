#ifndef TAVU_CONTROLLERS_STATEARRAYCONTROLLER_H
#define TAVU_CONTROLLERS_STATEARRAYCONTROLLER_H

#include "controllers/StateArrayProgrammer.h"
#include "protocol/StateArray.h"

#include <QObject>

#include <memory>
#include <string>

class MainWindow;
class MessageDispatcher;
class StateArrayDockWidget;

// The controller of the state-array dock, one per connection. For a device
// that runs state arrays it owns the array being edited (never without a
// state while the dock exists), builds the dock and hands it to the main
// window, applies every edit of the dock to the array, loads and saves the
// array as a YAML file, checks it, sends it to the device and starts it,
// stops it, and switches the state array per channel. For any other device
// it does nothing.
//
// Edits change only the array: the device learns it when it is started.
// Indexes are never renumbered when states are inserted or deleted; Start
// refuses an array whose indexes or values are out of bounds, naming the
// state and the field, and reports a structure the device refuses. File
// failures are reported with the file and the reason; a load that brings no
// state changes nothing.
class StateArrayController : public QObject {
    Q_OBJECT

public:
    // device and mainWindow are not owned and outlive the controller.
    StateArrayController(MessageDispatcher* device, MainWindow* mainWindow);
    ~StateArrayController() override;

    // Null when the device has no state array.
    StateArrayDockWidget* getDockWidget() const;
    const YAML::StateArray& getStateArray() const;

private:
    // The dock's setters from the array: index ranges, number of states,
    // reaction time, initial state, then state 0.
    void refreshDock();
    void sendAndStart();

    void onOpen(const std::string& fileName);
    void onSaveAs(const std::string& fileName);
    void onStateChanged(int index);
    void onDelete(int index);
    void onInsertAfter(int index);
    // The state at index, or null when there is none.
    YAML::State* state(int index);

    MessageDispatcher* device = nullptr;
    MainWindow* mainWindow = nullptr;
    std::unique_ptr<StateArrayDockWidget> dockWidget;
    YAML::StateArray stateArray;
    // The limits of the dock's fields, which Start checks the array against.
    StateArrayProgrammer::Limits limits;
};

#endif
