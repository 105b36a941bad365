// The rules of the multiple-channel controller without widgets, against a
// call-logging device: what each of its surroundings (announcements, the
// "Expert" box, the wait cursor, message boxes, the watcher) sees, ordered
// with the device calls. The switches on the selected channels, the
// procedure switches (cursor, watcher after the command, refusals), the
// guided offset correction on its success path, Stop in each step, a
// refused switch-on, failed channels, and Expert mode's automatic
// switch-off.
#include "controllers/MultipleChannelCommands.h"
#include "support/CallLoggingDevice.h"

#include <QtTest>

using tavu_test::CallLoggingDevice;
using Check = OffsetCorrectionController::OffsetCorrectionCheck_t;

namespace {

// Logs what the commands do around the device into the device's own log.
class LoggingSurroundings : public MultipleChannelCommands::Surroundings {
public:
    explicit LoggingSurroundings(CallLoggingDevice& device)
        : device_(device)
    { }

    void channelsTurnedOnOff(bool on) override { announce("channels", on); }
    void calibrationResistorsTurnedOnOff(bool on) override { announce("resistors", on); }
    void stimuliTurnedOnOff(bool on) override { announce("stimuli", on); }
    void addedRemovedFromBigPlot(bool on) override { announce("bigPlot", on); }
    void offsetRecalibrationTurnedOnOff(bool on) override { announce("recalibration", on); }
    void ljcTurnedOnOff(bool on) override { announce("ljc", on); }
    void offsetRecalibrationResetted() override { device_.note("sig recalibrationReset"); }
    void ljResetted() override { device_.note("sig ljReset"); }

    void setExpertEnabled(bool enabled) override
    {
        expertEnabled = enabled;
        device_.note(enabled ? "expert on" : "expert off");
    }
    bool isExpertChecked() const override { return expertChecked; }
    void pushWaitCursor() override
    {
        ++cursors;
        device_.note("cursor+");
    }
    void popWaitCursor() override
    {
        --cursors;
        device_.note("cursor-");
    }
    void showInformation(const QString& text) override
    {
        boxes << text;
        device_.note("box");
    }
    void showError(ErrorCodes_t code) override { device_.note("error " + std::to_string(code)); }
    void startWatch(Check check) override { device_.note("watch " + std::to_string(check)); }
    OffsetCorrectionController::WatchResult watchResult(Check check) const override
    {
        const auto found = results.find(check);
        return found != results.end() ? found->second : OffsetCorrectionController::WatchResult();
    }
    QString channelName(uint16_t channel) const override { return QString("ch%1").arg(channel); }

    bool expertChecked = false;
    bool expertEnabled = true;
    int cursors = 0;
    QStringList boxes;
    std::map<Check, OffsetCorrectionController::WatchResult> results;

private:
    void announce(const char* what, bool on)
    {
        device_.note(std::string("sig ") + what + (on ? " on" : " off"));
    }
    CallLoggingDevice& device_;
};

const Check Recalibration = OffsetCorrectionController::OffsetRecalibrationCheck;
const Check Ljc = OffsetCorrectionController::LiquidJunctionCheck;

// Device, surroundings and commands, with channels 1 and 2 of 4 selected.
struct Fixture {
    Fixture()
        : surroundings(device)
        , commands(&device, surroundings)
    {
        device.setChannels(4);
        device.setChannelSelected(1, true);
        device.setChannelSelected(2, true);
        const OffsetCorrectionController::WatchResult succeeded{
            {1, 2}, {ProcedureSucceeded, ProcedureSucceeded}};
        surroundings.results[Recalibration] = succeeded;
        surroundings.results[Ljc] = succeeded;
    }
    QStringList log()
    {
        QStringList lines;
        for (const CallLoggingDevice::Call& call : device.calls()) {
            QString line = QString::fromStdString(call.operation);
            if (!call.arguments.empty()) {
                QStringList arguments;
                for (const std::string& argument : call.arguments) {
                    arguments << QString::fromStdString(argument);
                }
                line += "(" + arguments.join(", ") + ")";
            }
            lines << line;
        }
        device.clearCalls();
        return lines;
    }

    CallLoggingDevice device;
    LoggingSurroundings surroundings;
    MultipleChannelCommands commands;
};

// clang-format off
const QString RecalOn  = "turnOffsetRecalibrationOnOff([1, 2], [true, true], true)";
const QString RecalOff = "turnOffsetRecalibrationOnOff([1, 2], [false, false], true)";
const QString LjcOn    = "turnLjcOnOff([1, 2], [true, true], true)";
const QString LjcOff   = "turnLjcOnOff([1, 2], [false, false], true)";
// clang-format on

} // namespace

class MultipleChannelCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Each switch sends the selected channels with one flag each, then
    // announces the state asked for, whatever the device answers.
    void switchesActOnTheSelectedChannels()
    {
        Fixture f;
        f.device.answer("turnStimulusOnOff", ErrorEepromReadFailed);
        f.commands.turnChannelsOnOff(true);
        f.commands.turnCalibrationResistorsOnOff(false);
        f.commands.turnStimuliOnOff(true);
        f.commands.addRemoveFromBigPlot(true);
        f.commands.resetOffsetRecalibration();
        f.commands.resetLiquidJunction();
        f.commands.zap(Measurement_t(100.0, PrefixMilli, "s"));
        // The resets send per-channel values the device computes: their
        // channels are checked.
        const QStringList lines = f.log();
        const QStringList expected{"turnChannelsOnOff([1, 2], [true, true], true)",
            "sig channels on", "turnCalibrationResistorsOnOff([1, 2], [false, false], true)",
            "sig resistors off", "turnStimulusOnOff([1, 2], [true, true], true)", "sig stimuli on",
            "sig bigPlot on", "setCalibVcCurrentOffset([1, 2], ", "sig recalibrationReset",
            "setLiquidJunctionVoltage([1, 2], ", "sig ljReset", "zap([1, 2], {100, 4, s})"};
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(expected[i]), qPrintable(lines[i]));
        }

        // No channel selected: empty lists, and the announcements all the same.
        f.device.setAllChannelsSelected(false);
        f.commands.turnChannelsOnOff(false);
        f.commands.turnOffsetRecalibrationOnOff(true);
        QCOMPARE(f.log(),
            (QStringList{"turnChannelsOnOff([], [], true)", "sig channels off",
                "turnOffsetRecalibrationOnOff([], [], true)", "cursor+", "watch 1",
                "sig recalibration on"}));
    }

    // On: the command, then a wait cursor and the watcher, then the
    // announcement. Off: one cursor away first. A refusal is shown and not
    // announced; the watcher still starts.
    void procedureSwitches()
    {
        Fixture f;
        f.commands.turnOffsetRecalibrationOnOff(true);
        f.commands.turnOffsetRecalibrationOnOff(false);
        QCOMPARE(f.log(),
            (QStringList{RecalOn, "cursor+", "watch 1", "sig recalibration on", "cursor-", RecalOff,
                "sig recalibration off"}));

        f.device.answer("turnLjcOnOff", ErrorLiquidJunctionAndRecalibration);
        f.commands.turnLjcOnOff(true);
        f.commands.turnLjcOnOff(false);
        const QString refused = "error " + QString::number(ErrorLiquidJunctionAndRecalibration);
        QCOMPARE(f.log(),
            (QStringList{LjcOn, "cursor+", "watch 2", refused, "cursor-", LjcOff, refused}));
        QCOMPARE(f.surroundings.cursors, 0);
    }

    // The guided sequence: three boxes in order, each procedure switched on
    // after its box and off when its watch reports; "Expert" disabled
    // throughout and enabled at the end.
    void theGuidedSequenceSucceeds()
    {
        Fixture f;
        f.commands.startOffsetCorrection();
        QCOMPARE(f.log(),
            (QStringList{
                "expert off", "box", RecalOn, "cursor+", "watch 1", "sig recalibration on"}));
        f.commands.onTaskPerformed(Recalibration);
        QCOMPARE(f.log(),
            (QStringList{"cursor-", RecalOff, "sig recalibration off", "box", LjcOn, "cursor+",
                "watch 2", "sig ljc on"}));
        QVERIFY(!f.surroundings.expertEnabled);
        f.commands.onTaskPerformed(Ljc);
        QCOMPARE(f.log(), (QStringList{"cursor-", LjcOff, "sig ljc off", "box", "expert on"}));
        QCOMPARE(f.surroundings.boxes,
            (QStringList{"Starting current offset recalibration.\nRemove any load from the "
                         "device's input and click OK.",
                "Starting liquid junction compensation.\nInsert the DUT into the device's input "
                "and click OK.",
                "Offset correction procedure finished.\nThe results are available in the "
                "Measurement overview widget."}));
        QCOMPARE(f.surroundings.cursors, 0);
        QVERIFY(!f.commands.sequenceRunning());
    }

    // Stop in either step switches both procedures off; the report of the
    // watch still running then only takes the cursor away and enables
    // "Expert": no box, no next procedure.
    void stopEndsTheSequenceInEachStep_data()
    {
        QTest::addColumn<bool>("inSecondStep");
        QTest::newRow("offset recalibration") << false;
        QTest::newRow("liquid junction") << true;
    }
    void stopEndsTheSequenceInEachStep()
    {
        QFETCH(bool, inSecondStep);
        Fixture f;
        f.commands.startOffsetCorrection();
        Check running = Recalibration;
        if (inSecondStep) {
            f.commands.onTaskPerformed(Recalibration);
            running = Ljc;
        }
        f.log();
        f.surroundings.boxes.clear();
        f.commands.stopOffsetCorrection();
        QCOMPARE(f.log(),
            (QStringList{
                "expert on", "cursor-", RecalOff, "sig recalibration off", LjcOff, "sig ljc off"}));
        QCOMPARE(f.surroundings.cursors, 0);
        f.commands.onTaskPerformed(running);
        QCOMPARE(f.log(), QStringList{"expert on"});
        QVERIFY(f.surroundings.boxes.isEmpty());
        QVERIFY(!f.commands.sequenceRunning());

        // A new sequence starts from the beginning.
        f.commands.startOffsetCorrection();
        QCOMPARE(f.log().mid(0, 3), (QStringList{"expert off", "box", RecalOn}));
    }

    // A switch-on the device refuses ends the sequence after its error box.
    void aRefusedSwitchOnEndsTheSequence_data()
    {
        QTest::addColumn<bool>("inSecondStep");
        QTest::newRow("offset recalibration refused") << false;
        QTest::newRow("liquid junction refused") << true;
    }
    void aRefusedSwitchOnEndsTheSequence()
    {
        QFETCH(bool, inSecondStep);
        Fixture f;
        const QString refused = "error " + QString::number(ErrorLiquidJunctionAndRecalibration);
        Check running = Recalibration;
        if (inSecondStep) {
            f.device.answerCall("turnLjcOnOff", 0, ErrorLiquidJunctionAndRecalibration);
            f.commands.startOffsetCorrection();
            f.commands.onTaskPerformed(Recalibration);
            QCOMPARE(f.log().mid(6),
                (QStringList{"cursor-", RecalOff, "sig recalibration off", "box", LjcOn, "cursor+",
                    "watch 2", refused}));
            running = Ljc;
        } else {
            f.device.answerCall(
                "turnOffsetRecalibrationOnOff", 0, ErrorLiquidJunctionAndRecalibration);
            f.commands.startOffsetCorrection();
            QCOMPARE(f.log(),
                (QStringList{"expert off", "box", RecalOn, "cursor+", "watch 1", refused}));
        }
        const int boxes = f.surroundings.boxes.size();
        f.commands.onTaskPerformed(running);
        QCOMPARE(f.log(), (QStringList{"cursor-", "expert on"}));
        QCOMPARE(f.surroundings.boxes.size(), boxes);
        QCOMPARE(f.surroundings.cursors, 0);
        QVERIFY(!f.commands.sequenceRunning());
    }

    // Channels that did not end with success are named in the last box.
    void failedChannelsAreNamed()
    {
        Fixture f;
        f.surroundings.results[Recalibration] = {{1, 2}, {ProcedureSucceeded, ProcedureFailed}};
        f.surroundings.results[Ljc] = {{1, 2}, {ProcedureSaturated, ProcedureSucceeded}};
        f.commands.startOffsetCorrection();
        f.commands.onTaskPerformed(Recalibration);
        f.commands.onTaskPerformed(Ljc);
        QCOMPARE(f.surroundings.boxes.size(), 3);
        const QString last = f.surroundings.boxes.last();
        QVERIFY2(!last.startsWith("Offset correction procedure finished.\n"), qPrintable(last));
        QVERIFY2(last.contains("Current offset recalibration did not succeed on channels: ch2."),
            qPrintable(last));
        QVERIFY2(last.contains("Liquid junction compensation did not succeed on channels: ch1."),
            qPrintable(last));
        QVERIFY(f.surroundings.expertEnabled);

        // A channel without a status did not succeed either.
        Fixture g;
        g.surroundings.results[Ljc] = {{0, 3}, {ProcedureSucceeded}};
        g.commands.startOffsetCorrection();
        g.commands.onTaskPerformed(Recalibration);
        g.commands.onTaskPerformed(Ljc);
        QVERIFY(g.surroundings.boxes.last().contains("did not succeed on channels: ch3."));
    }

    // "ON (C)" twice shows two cursors; Stop sends both switch-offs, each
    // taking one away.
    void twoSwitchOnsShowTwoCursors()
    {
        Fixture f;
        f.surroundings.expertChecked = true;
        f.commands.switchOffsetRecalibrationByHand(true);
        f.commands.switchOffsetRecalibrationByHand(true);
        QCOMPARE(f.surroundings.cursors, 2);
        QVERIFY(!f.surroundings.expertEnabled);
        f.log();
        f.commands.stopOffsetCorrection();
        QCOMPARE(f.log(),
            (QStringList{"expert on", "cursor-", RecalOff, "sig recalibration off", "cursor-",
                LjcOff, "sig ljc off"}));
        QCOMPARE(f.surroundings.cursors, 0);
        // No cursor is taken away that these commands did not show.
        f.commands.turnLjcOnOff(false);
        QCOMPARE(f.surroundings.cursors, 0);
    }

    // With "Expert" checked, a procedure switched on by hand is switched off
    // when its watch reports, and the box is enabled again; without it, a
    // report outside the sequence only enables the box.
    void expertModeSwitchesAFinishedProcedureOff()
    {
        Fixture f;
        f.surroundings.expertChecked = true;
        f.commands.switchLjcByHand(true);
        QCOMPARE(f.log(), (QStringList{"expert off", LjcOn, "cursor+", "watch 2", "sig ljc on"}));
        f.commands.onTaskPerformed(Ljc);
        QCOMPARE(f.log(), (QStringList{"cursor-", LjcOff, "sig ljc off", "expert on"}));

        f.commands.switchOffsetRecalibrationByHand(true);
        f.log();
        f.commands.onTaskPerformed(Recalibration);
        QCOMPARE(f.log(), (QStringList{"cursor-", RecalOff, "sig recalibration off", "expert on"}));

        f.surroundings.expertChecked = false;
        f.commands.onTaskPerformed(Ljc);
        QCOMPARE(f.log(), QStringList{"expert on"});
        QVERIFY(f.surroundings.boxes.isEmpty());
    }
};

QTEST_MAIN(MultipleChannelCommandsTest)
#include "MultipleChannelCommandsTest.moc"
