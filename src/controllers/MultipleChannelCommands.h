#ifndef TAVU_CONTROLLERS_MULTIPLECHANNELCOMMANDS_H
#define TAVU_CONTROLLERS_MULTIPLECHANNELCOMMANDS_H

#include "controllers/OffsetCorrectionController.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class MessageDispatcher;

// What the multiple-channel controller does with each action of its dock.
// Every action applies to the channels selected when it runs: switches
// (channels, calibration resistors, stimuli, big-plot membership), the
// offset-recalibration and liquid-junction procedures with their resets, the
// zap pulse, and the guided offset correction: a current-offset
// recalibration, then a liquid-junction compensation, each started after the
// user confirmed a message and switched off when the watcher reports it
// finished.
//
// A procedure switched on shows the wait cursor until it is switched off
// again. The guided sequence ends with its last step, with Stop, or with a
// switch-on the device refuses; the report of a watch that was still running
// then only takes the wait cursor away and enables the "Expert" box again.
class MultipleChannelCommands {
public:
    // What the commands need besides the device: where their outcomes are
    // announced, the dock's "Expert" box, the wait cursor, message boxes
    // and the watcher.
    class Surroundings {
    public:
        virtual ~Surroundings() = default;

        // Announced after each action, with the state requested.
        virtual void channelsTurnedOnOff(bool on) = 0;
        virtual void calibrationResistorsTurnedOnOff(bool on) = 0;
        virtual void stimuliTurnedOnOff(bool on) = 0;
        virtual void addedRemovedFromBigPlot(bool on) = 0;
        // Only when the device took the switch.
        virtual void offsetRecalibrationTurnedOnOff(bool on) = 0;
        virtual void ljcTurnedOnOff(bool on) = 0;
        virtual void offsetRecalibrationResetted() = 0;
        virtual void ljResetted() = 0;

        virtual void setExpertEnabled(bool enabled) = 0;
        virtual bool isExpertChecked() const = 0;
        virtual void pushWaitCursor() = 0;
        virtual void popWaitCursor() = 0;
        // Modal boxes titled with the program's name; each returns when the
        // user has closed it.
        virtual void showInformation(const QString& text) = 0;
        virtual void showError(ErrorCodes_t code) = 0;

        virtual void startWatch(OffsetCorrectionController::OffsetCorrectionCheck_t check) = 0;
        virtual OffsetCorrectionController::WatchResult watchResult(
            OffsetCorrectionController::OffsetCorrectionCheck_t check) const = 0;
        // The name the user knows a channel by.
        virtual QString channelName(uint16_t channel) const = 0;
    };

    static QString offsetRecalibrationStartText();
    static QString liquidJunctionStartText();
    static QString finishedText();
    // The guided correction ended, and the channels named did not end
    // their procedure with success.
    static QString finishedWithFailuresText(
        const QStringList& offsetRecalibrationFailures, const QStringList& liquidJunctionFailures);

    // The device and the surroundings must outlive the commands.
    MultipleChannelCommands(MessageDispatcher* device, Surroundings& surroundings);

    void turnChannelsOnOff(bool on);
    void turnCalibrationResistorsOnOff(bool on);
    void turnStimuliOnOff(bool on);
    void addRemoveFromBigPlot(bool on);
    // Switch a procedure on or off; on shows the wait cursor and starts the
    // watcher after the command, whatever the device answered; off takes one
    // wait cursor away first. A refusal is shown to the user and is not
    // announced. Answers whether the device took the switch.
    bool turnOffsetRecalibrationOnOff(bool on);
    bool turnLjcOnOff(bool on);
    void resetOffsetRecalibration();
    void resetLiquidJunction();
    void zap(Measurement_t duration);

    // The guided sequence.
    void startOffsetCorrection();
    void stopOffsetCorrection();
    // Step 0, the last: the liquid-junction compensation switched off and the
    // outcome shown.
    void offsetCorrectionStep(int step);
    // The procedure buttons of the "Expert" view: the box stays disabled
    // while the procedure is on.
    void switchOffsetRecalibrationByHand(bool on);
    void switchLjcByHand(bool on);
    // A watch ended.
    void onTaskPerformed(OffsetCorrectionController::OffsetCorrectionCheck_t check);

    // The wait cursors these commands have shown and not yet taken away.
    int waitCursors() const { return waitCursors_; }
    // Takes every one of them away (the connection ends).
    void dropWaitCursors();
    bool sequenceRunning() const { return step_ != Step::None; }

private:
    enum class Step { None, OffsetRecalibration, LiquidJunction };

    std::vector<uint16_t> selectedChannels() const;
    void popWaitCursor();
    // Notes the channels of the watch of check that did not succeed.
    void collectFailures(
        OffsetCorrectionController::OffsetCorrectionCheck_t check, QStringList& failures);
    void endSequence();

    MessageDispatcher* device_;
    Surroundings& surroundings_;
    int waitCursors_ = 0;
    Step step_ = Step::None;
    // Set by Stop and by a refused switch-on: the report of the watch that
    // still runs ends the sequence.
    bool cancelled_ = false;
    QStringList offsetRecalibrationFailures_;
    QStringList liquidJunctionFailures_;
};

#endif
