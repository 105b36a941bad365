#ifndef TAVU_CONTROLLERS_MULTIPLECHANNELCONTROLLER_H
#define TAVU_CONTROLLERS_MULTIPLECHANNELCONTROLLER_H

#include "controllers/MultipleChannelCommands.h"
#include "controllers/OffsetCorrectionController.h"
#include "devicelib/core/Measurement.h"

#include <QObject>

#include <memory>

class DeviceFacade;
class MainWindow;
class MessageDispatcher;
class MultipleChannelControlDockWidget;

// The controller of the "Multiple channel controls" dock. It builds the dock
// with the groups the device supports, hands it to the window, applies every
// action of the dock to the selected channels (MultipleChannelCommands) and
// announces each outcome, which the channel overview, the big plot, the
// measurements overview and the single-channel controls follow. Its watcher
// tells when a procedure has finished on every channel.
//
// One per connection, in the GUI thread. Deleting it deletes the dock and
// stops a running watch; it waits for the watcher at most one poll period
// (longer only while a status query of the device has not returned).
class MultipleChannelController : public QObject, private MultipleChannelCommands::Surroundings {
    Q_OBJECT

public:
    MultipleChannelController(DeviceFacade* deviceFacade, MainWindow* mainWindow);
    ~MultipleChannelController() override;

    void turnChannelsOnOff(bool on);
    void turnCalibrationResistorsOnOff(bool on);
    void turnStimuliOnOff(bool on);
    void addRemoveFromBigPlot(bool on);
    void turnOffsetRecalibrationOnOff(bool on);
    void turnLjcOnOff(bool on);
    void offsetCorrectionStep(int step);

    MultipleChannelControlDockWidget* getDockWidget() const;
    OffsetCorrectionController* getOffsetCorrectionController() const;

signals:
    void sigChannelsTurnedOnOff(bool flag);
    void sigCalibrationResistorsTurnedOnOff(bool flag);
    void sigStimuliTurnedOnOff(bool flag);
    void sigOffsetRecalibrationTurnedOnOff(bool flag);
    void sigOffsetRecalibrationResetted();
    void sigLjcTurnedOnOff(bool flag);
    void sigLjResetted();
    void sigAddRemoveFromBigPlot(bool flag);

private:
    // MultipleChannelCommands::Surroundings
    void channelsTurnedOnOff(bool on) override;
    void calibrationResistorsTurnedOnOff(bool on) override;
    void stimuliTurnedOnOff(bool on) override;
    void addedRemovedFromBigPlot(bool on) override;
    void offsetRecalibrationTurnedOnOff(bool on) override;
    void ljcTurnedOnOff(bool on) override;
    void offsetRecalibrationResetted() override;
    void ljResetted() override;
    void setExpertEnabled(bool enabled) override;
    bool isExpertChecked() const override;
    void pushWaitCursor() override;
    void popWaitCursor() override;
    void showInformation(const QString& text) override;
    void showError(ErrorCodes_t code) override;
    void startWatch(OffsetCorrectionController::OffsetCorrectionCheck_t check) override;
    OffsetCorrectionController::WatchResult watchResult(
        OffsetCorrectionController::OffsetCorrectionCheck_t check) const override;
    QString channelName(uint16_t channel) const override;

    DeviceFacade* deviceFacade;
    MessageDispatcher* device;
    MainWindow* mainWindow;
    std::unique_ptr<MultipleChannelControlDockWidget> dockWidget;
    std::unique_ptr<OffsetCorrectionController> offsetCorrectionController;
    std::unique_ptr<MultipleChannelCommands> commands;
};

#endif
