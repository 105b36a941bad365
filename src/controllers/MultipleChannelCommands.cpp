/*
 * Sends each action to the channels the device reports as selected at that moment, then announces
 * it through the surroundings. The guided correction is a small state machine:
 * startOffsetCorrection switches the first procedure on, and from then on onTaskPerformed, called
 * when a watch ends, moves it forward. Its state is the current step, a cancel flag and the
 * failures gathered so far. A cancelled sequence stays in its step until the next watch report
 * closes it, so each switch-on must start a watch, even a refused one. The wait-cursor count is
 * shared by both procedures.
 */
#include "controllers/MultipleChannelCommands.h"

#include "devicelib/core/MessageDispatcher.h"

#include <vector>

using Check = OffsetCorrectionController::OffsetCorrectionCheck_t;

QString MultipleChannelCommands::offsetRecalibrationStartText()
{
    return QStringLiteral("Starting current offset recalibration.\nRemove any load from the "
                          "device's input and click OK.");
}

QString MultipleChannelCommands::liquidJunctionStartText()
{
    return QStringLiteral("Starting liquid junction compensation.\nInsert the DUT into the "
                          "device's input and click OK.");
}

QString MultipleChannelCommands::finishedText()
{
    return QStringLiteral("Offset correction procedure finished.\nThe results are available in "
                          "the Measurement overview widget.");
}

QString MultipleChannelCommands::finishedWithFailuresText(
    const QStringList& offsetRecalibrationFailures, const QStringList& liquidJunctionFailures)
{
    // A section appears only for a procedure with failures. Recalibration failures on channels
    // named 3 and 7 alone give one line ending in "channels: 3, 7." and no liquid-junction line.
    QString text = QStringLiteral("Offset correction procedure finished with errors.\n");
    if (!offsetRecalibrationFailures.isEmpty()) {
        text += QStringLiteral("Current offset recalibration did not succeed on channels: ")
            + offsetRecalibrationFailures.join(QStringLiteral(", ")) + QStringLiteral(".\n");
    }
    if (!liquidJunctionFailures.isEmpty()) {
        text += QStringLiteral("Liquid junction compensation did not succeed on channels: ")
            + liquidJunctionFailures.join(QStringLiteral(", ")) + QStringLiteral(".\n");
    }
    return text + QStringLiteral("The results are available in the Measurement overview widget.");
}

MultipleChannelCommands::MultipleChannelCommands(
    MessageDispatcher* device, Surroundings& surroundings)
    : device_(device)
    , surroundings_(surroundings)
{ }

std::vector<uint16_t> MultipleChannelCommands::selectedChannels() const
{
    std::vector<uint16_t> channels;
    device_->getSelectedChannelsIndexes(channels);
    return channels;
}

void MultipleChannelCommands::turnChannelsOnOff(bool on)
{
    const std::vector<uint16_t> channels = selectedChannels();
    // The device takes one flag per channel, so the single state is repeated: three selected
    // channels switched on give three true values. The other switches below build their lists the
    // same way.
    device_->turnChannelsOnOff(channels, std::vector<bool>(channels.size(), on), true);
    surroundings_.channelsTurnedOnOff(on);
}

void MultipleChannelCommands::turnCalibrationResistorsOnOff(bool on)
{
    const std::vector<uint16_t> channels = selectedChannels();
    device_->turnCalibrationResistorsOnOff(channels, std::vector<bool>(channels.size(), on), true);
    surroundings_.calibrationResistorsTurnedOnOff(on);
}

void MultipleChannelCommands::turnStimuliOnOff(bool on)
{
    const std::vector<uint16_t> channels = selectedChannels();
    device_->turnStimulusOnOff(channels, std::vector<bool>(channels.size(), on), true);
    surroundings_.stimuliTurnedOnOff(on);
}

void MultipleChannelCommands::addRemoveFromBigPlot(bool on)
{
    const std::vector<uint16_t> channels = selectedChannels();
    device_->setChannelsInBigPlot(channels, std::vector<bool>(channels.size(), on));
    surroundings_.addedRemovedFromBigPlot(on);
}

void MultipleChannelCommands::popWaitCursor()
{
    // Only cursors shown here are taken away.
    if (waitCursors_ > 0) {
        --waitCursors_;
        surroundings_.popWaitCursor();
    }
}

void MultipleChannelCommands::dropWaitCursors()
{
    while (waitCursors_ > 0) {
        popWaitCursor();
    }
}

bool MultipleChannelCommands::turnOffsetRecalibrationOnOff(bool on)
{
    // Taken away before the command, so that an error box for a refused switch-off does not open
    // under this procedure's wait cursor.
    if (!on) {
        popWaitCursor();
    }
    const std::vector<uint16_t> channels = selectedChannels();
    const ErrorCodes_t result = device_->turnOffsetRecalibrationOnOff(
        channels, std::vector<bool>(channels.size(), on), true);
    if (on) {
        // Cursor and watch come before the result is examined. After a refusal the watch still
        // reports, and that report is what removes the cursor and enables the "Expert" box again.
        ++waitCursors_;
        surroundings_.pushWaitCursor();
        // After the command, so that the channels just switched on are
        // watched.
        surroundings_.startWatch(OffsetCorrectionController::OffsetRecalibrationCheck);
    }
    if (result != Success) {
        surroundings_.showError(result);
        return false;
    }
    surroundings_.offsetRecalibrationTurnedOnOff(on);
    return true;
}

bool MultipleChannelCommands::turnLjcOnOff(bool on)
{
    // The count does not tell the procedures apart: this removes whichever cursor is left, and
    // does nothing at zero.
    if (!on) {
        popWaitCursor();
    }
    const std::vector<uint16_t> channels = selectedChannels();
    const ErrorCodes_t result
        = device_->turnLjcOnOff(channels, std::vector<bool>(channels.size(), on), true);
    if (on) {
        ++waitCursors_;
        surroundings_.pushWaitCursor();
        surroundings_.startWatch(OffsetCorrectionController::LiquidJunctionCheck);
    }
    if (result != Success) {
        surroundings_.showError(result);
        return false;
    }
    surroundings_.ljcTurnedOnOff(on);
    return true;
}

void MultipleChannelCommands::resetOffsetRecalibration()
{
    device_->resetOffsetRecalibration(selectedChannels(), true);
    surroundings_.offsetRecalibrationResetted();
}

void MultipleChannelCommands::resetLiquidJunction()
{
    device_->resetLiquidJunctionVoltage(selectedChannels(), true);
    surroundings_.ljResetted();
}

void MultipleChannelCommands::zap(Measurement_t duration)
{
    device_->zap(selectedChannels(), duration);
}

void MultipleChannelCommands::startOffsetCorrection()
{
    // One sequence at a time: a second Start would switch the recalibration
    // on beside a running step.
    if (step_ != Step::None) {
        return;
    }
    surroundings_.setExpertEnabled(false);
    // The state is set before the message box opens, so a second Start arriving while the box is
    // up finds a step in progress and returns. The failure lists are emptied here and nowhere
    // else, which keeps them available until the next run.
    step_ = Step::OffsetRecalibration;
    cancelled_ = false;
    offsetRecalibrationFailures_.clear();
    liquidJunctionFailures_.clear();
    surroundings_.showInformation(offsetRecalibrationStartText());
    if (!turnOffsetRecalibrationOnOff(true)) {
        // The step is left set: the sequence still counts as running until the watch started by
        // the refused command reports.
        cancelled_ = true;
    }
}

void MultipleChannelCommands::stopOffsetCorrection()
{
    surroundings_.setExpertEnabled(true);
    // The flag is raised only during a sequence; outside one there is no step to end.
    if (step_ != Step::None) {
        cancelled_ = true;
    }
    // Both procedures are switched off, whichever was running. With one cursor shown, the first
    // call takes the count from 1 to 0 and the second finds nothing to remove.
    turnOffsetRecalibrationOnOff(false);
    turnLjcOnOff(false);
}

void MultipleChannelCommands::offsetCorrectionStep(int step)
{
    if (step != 0) {
        return;
    }
    // Switching off first also removes the wait cursor before the closing message appears.
    turnLjcOnOff(false);
    if (offsetRecalibrationFailures_.isEmpty() && liquidJunctionFailures_.isEmpty()) {
        surroundings_.showInformation(finishedText());
    } else {
        surroundings_.showInformation(
            finishedWithFailuresText(offsetRecalibrationFailures_, liquidJunctionFailures_));
    }
}

void MultipleChannelCommands::switchOffsetRecalibrationByHand(bool on)
{
    // Disabled before the command is sent. If the device refuses, the watch still starts, and its
    // report enables the box again through onTaskPerformed.
    surroundings_.setExpertEnabled(!on);
    turnOffsetRecalibrationOnOff(on);
}

void MultipleChannelCommands::switchLjcByHand(bool on)
{
    surroundings_.setExpertEnabled(!on);
    turnLjcOnOff(on);
}

void MultipleChannelCommands::collectFailures(Check check, QStringList& failures)
{
    const OffsetCorrectionController::WatchResult result = surroundings_.watchResult(check);
    // Channels and statuses are matched by position. For channels 0, 1, 2 with a single successful
    // status, the names of channels 1 and 2 are added.
    for (std::size_t i = 0; i < result.channels.size(); ++i) {
        // A channel the device gave no status for did not succeed either.
        if (i >= result.statuses.size() || result.statuses[i] != ProcedureSucceeded) {
            failures << surroundings_.channelName(result.channels[i]);
        }
    }
}

void MultipleChannelCommands::endSequence()
{
    step_ = Step::None;
    cancelled_ = false;
}

// Three situations are told apart: a cancelled sequence, a sequence in progress, and a procedure
// switched on by hand. While a sequence runs, a report that does not belong to the current step is
// ignored.
void MultipleChannelCommands::onTaskPerformed(Check check)
{
    if (step_ != Step::None) {
        // Tested before the kind of report, so any watch that ends closes a cancelled sequence. If
        // Stop has already removed the cursor, popWaitCursor finds a count of zero and does
        // nothing.
        if (cancelled_) {
            popWaitCursor();
            surroundings_.setExpertEnabled(true);
            endSequence();
            return;
        }
        if (step_ == Step::OffsetRecalibration
            && check == OffsetCorrectionController::OffsetRecalibrationCheck) {
            collectFailures(check, offsetRecalibrationFailures_);
            // The result of this switch-off does not steer the sequence: a refusal is shown to the
            // user and the liquid-junction step follows all the same, as it does when channels
            // have failed.
            turnOffsetRecalibrationOnOff(false);
            // Advanced before the box opens, so a further recalibration report arriving meanwhile
            // no longer matches the step and cannot start the second procedure twice.
            step_ = Step::LiquidJunction;
            surroundings_.showInformation(liquidJunctionStartText());
            if (!turnLjcOnOff(true)) {
                cancelled_ = true;
            }
        } else if (step_ == Step::LiquidJunction
            && check == OffsetCorrectionController::LiquidJunctionCheck) {
            collectFailures(check, liquidJunctionFailures_);
            // The step is still set while the outcome box is open, so Start has no effect until
            // the user closes it and endSequence runs.
            offsetCorrectionStep(0);
            surroundings_.setExpertEnabled(true);
            endSequence();
        }
        return;
    }

    // Outside the sequence: a procedure switched on by hand has finished on
    // every channel and is switched off.
    if (surroundings_.isExpertChecked()) {
        if (check == OffsetCorrectionController::OffsetRecalibrationCheck) {
            turnOffsetRecalibrationOnOff(false);
        } else if (check == OffsetCorrectionController::LiquidJunctionCheck) {
            turnLjcOnOff(false);
        }
    }
    surroundings_.setExpertEnabled(true);
}
