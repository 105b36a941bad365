#ifndef TAVU_CONTROLLERS_SINGLECHANNELCONTROLLER_H
#define TAVU_CONTROLLERS_SINGLECHANNELCONTROLLER_H

#include "controllers/SingleChannelCommands.h"
#include "devicelib/core/Measurement.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DeviceFacade;
class MainWindow;
class QMouseEvent;
class PanelDeviceReader;
class SingleChannelControlDockWidget;

// The controller of the "Single channel controls" dock. It turns clicks on
// the channel overview into changes of the channel selection (Ctrl read
// from the application when the click is handled, not from the event),
// sends the values the dock applies by clamping modality, and shows the
// offsets and liquid-junction voltages the device holds after its
// procedures. The rules are SingleChannelCommands; this class wires them to
// the dock.
//
// One per connection, in the GUI thread; it builds the dock, hands it to the
// window and deletes it.
class SingleChannelController : public QObject {
    Q_OBJECT

public:
    // Where the controller reads the keyboard modifiers; by default
    // QGuiApplication::keyboardModifiers. Tests put in their own. An empty
    // source restores the default; the answer is the source replaced.
    using ModifiersSource = std::function<Qt::KeyboardModifiers()>;
    static ModifiersSource setModifiersSource(ModifiersSource source);

    SingleChannelController(DeviceFacade* deviceFacade, MainWindow* mainWindow);
    ~SingleChannelController() override;

    // Relabels the dock's rows after a new channel mapping.
    void reloadChannelMapping();
    SingleChannelControlDockWidget* getDockWidget() const { return dockWidget; }

public slots:
    void onSingleChannelClicked(uint16_t chIdx, QMouseEvent* event);
    void onOneBoardClicked(uint16_t brdIdx, bool newState);
    void onOneRowClicked(uint16_t rowIdx, bool newState);
    void onAllChannelsClicked(bool newState);
    void onApplyTurnStimulusOnOff(std::vector<uint16_t> channelIndexes, std::vector<bool> onValues);
    void onApplyTurnDocOnOff(std::vector<uint16_t> channelIndexes, std::vector<bool> onValues);
    void onApplyHoldValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> vHoldValues);
    void onApplyOffsetRecalibration(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsetValues);
    void onApplyStimHalfValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> halfValues);
    void onLiquidJunctionValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void onOffsetRecalibrationResult();
    void onLiquidJunctionResult();

private:
    static bool ctrlHeld();
    void groupClicked(SingleChannelCommands::Group group, uint16_t index, bool newState);

    DeviceFacade* deviceFacade;
    MainWindow* mainWindow;
    // What the dock reads of the device; outlives the dock.
    std::unique_ptr<PanelDeviceReader> reader;
    // Owned; deleted by the destructor.
    SingleChannelControlDockWidget* dockWidget;
    SingleChannelCommands commands;
};

#endif
