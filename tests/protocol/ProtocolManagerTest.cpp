/*
 * Drives a protocol manager against a device that logs its calls and a fake protocol that logs
 * what it is asked, then compares both logs and the emitted signals. A start reads the protocol,
 * checks its latched status and inhibition, sends the structure, the segments in order and the
 * start call, and ends at the first refusal. The id moves on after a start that went through; a
 * restart sends the start call alone and needs such a start before it. Within a test the fixture's
 * manager and device keep their state, so ids and logs carry over from one step to the next.
 */
#include "protocol/ProtocolManager.h"

#include "protocol/FakeStoredProtocol.h"
#include "protocol/ProtocolStimulusSource.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"
#include "protocol/StoredProtocol.h"
#include "support/CallLoggingDevice.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tavu_test::CallLoggingDevice;
using tavu_test::FakeStoredProtocol;
using Strings = std::vector<std::string>;

// The four values of a segment's editor item.
struct Values : ProtocolStimulusSource {
    Values(double x0, double xStep, double t0, double tStep)
        : x0(x0)
        , xStep(xStep)
        , t0(t0)
        , tStep(tStep)
    { }
    double getX0() const override { return x0; }
    double getXStep() const override { return xStep; }
    double getT0() const override { return t0; }
    double getTStep() const override { return tStep; }
    // Fixed answers: a test that needs stimulusHalf sets it on the finished segment instead.
    bool getReceiveData() const override { return true; }
    bool isStimulusHalfOn() const override { return false; }
    double x0, xStep, t0, tStep;
};

std::unique_ptr<ProtocolItem> stepSegment(
    double value0, double valueStep, double time0, double tStep, int next, int repetitions = 1)
{
    // The Values temporary ends with this statement, and the holding of 0.0 keeps the levels as
    // written, so the expected device arguments can be read straight from the test.
    auto s = std::make_unique<ProtocolXStepTStepItem>(
        Values(value0, valueStep, time0, tStep), 0.0, next);
    s->repetitions = repetitions;
    return s;
}

std::unique_ptr<ProtocolItem> rampSegment(double from, double to, double time0, int next)
{
    return std::make_unique<ProtocolXRampItem>(Values(from, to, time0, 0.0), 0.0, next);
}

std::unique_ptr<ProtocolItem> sineSegment(double offset, double amplitude, double hz, int next)
{
    // The frequency goes in through the t0 place, where the other kinds carry a duration.
    return std::make_unique<ProtocolXSinItem>(Values(offset, amplitude, hz, 0.0), 0.0, next);
}

// What the manager announced.
struct Signals {
    std::vector<unsigned int> started;
    std::vector<StoredProtocol*> startedProtocols;
    std::vector<ProtocolApplicationStatus_t> outcomes;
    // Device calls made before each currentApplied.
    std::vector<std::size_t> currentAppliedAfterCalls;
};

// Debug lines written while it exists.
class DebugCapture {
public:
    DebugCapture()
    {
        // The line list is shared by all captures, so a new one empties it first. Two captures
        // alive at once would mix their lines.
        lines().clear();
        previous_ = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function pointer as message handler, which has no object to
    // reach. The list therefore outlives the capture that filled it.
    static Strings& lines()
    {
        static Strings l;
        return l;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // The text is stored and not passed on to the previous handler, so captured messages do
        // not reach the test output.
        lines().push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

class ProtocolManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&manager, &ProtocolManager::protocolStarted,
            [this](unsigned int id, StoredProtocol* protocol) {
                emitted.started.push_back(id);
                emitted.startedProtocols.push_back(protocol);
            });
        QObject::connect(&manager, &ProtocolManager::protocolRequestOutcome,
            [this](ProtocolApplicationStatus_t status) { emitted.outcomes.push_back(status); });
        QObject::connect(&manager, &ProtocolManager::currentApplied,
            [this] { emitted.currentAppliedAfterCalls.push_back(device.calls().size()); });
    }

    // A voltage-clamp protocol of one step.
    static void oneStep(FakeStoredProtocol& protocol)
    {
        protocol.segments.push_back(stepSegment(-30.0, 0.0, 10.0, 0.0, 1));
    }

    // The id the structure of the next start carries.
    std::string nextStructureId()
    {
        // The probe is really started, so asking for the id also uses it up, wipes the device log
        // and adds to the emitted signals. Two calls in a row give two different ids.
        FakeStoredProtocol probe;
        oneStep(probe);
        device.clearCalls();
        EXPECT_EQ(manager.startProtocol(&probe), ProtocolStarted);
        EXPECT_FALSE(device.calls().empty());
        return device.calls().empty() ? std::string() : device.calls()[0].arguments[0];
    }

    // Must stay above the manager, which is given its address: members are built in this order and
    // destroyed in reverse, so the device outlives the manager.
    CallLoggingDevice device;
    ProtocolManager manager{&device};
    Signals emitted;
};

// Each segment kind appears once and differs from the others in repetitions, stepPerRepetition or
// stimulusHalf, so a flag sent with the wrong segment changes an expected argument.
TEST_F(ProtocolManagerTest, AProtocolOfThreeSegmentsIsSentInOrderWithItsUnitsAndStarted)
{
    FakeStoredProtocol protocol;
    protocol.segments.push_back(stepSegment(-30.0, 5.0, 10.0, 2.0, 1, 3));
    protocol.segments.push_back(rampSegment(-80.0, 20.0, 4.0, 2));
    protocol.segments.back()->stepPerRepetition = true;
    protocol.segments.push_back(sineSegment(-70.0, 15.0, 50.0, 0));
    protocol.segments.back()->stimulusHalf = true;

    manager.onStartProtocolRequest(&protocol);

    EXPECT_EQ(emitted.outcomes, std::vector<ProtocolApplicationStatus_t>{ProtocolStarted});
    EXPECT_EQ(emitted.started, std::vector<unsigned int>{0});
    EXPECT_EQ(emitted.startedProtocols, std::vector<StoredProtocol*>{&protocol});
    EXPECT_TRUE(emitted.currentAppliedAfterCalls.empty());

    const std::vector<CallLoggingDevice::Call>& calls = device.calls();
    ASSERT_EQ(device.operations(),
        (Strings{"setVoltageProtocolStructure", "setVoltageProtocolStep", "setVoltageProtocolRamp",
            "setVoltageProtocolSine", "startProtocol"}));
    // Starts with id 0 and the count of three segments; the fourth argument is the holding.
    EXPECT_EQ(calls[0].arguments, (Strings{"0", "3", "2", "{-70, 4, V}", "true"}));
    // The order is segment index, next index, repetitions, stepPerRepetition, level, its step,
    // duration, its step and stimulusHalf. A measurement is logged as value, prefix number and
    // unit.
    EXPECT_EQ(calls[1].arguments,
        (Strings{"0", "1", "3", "false", "{-30, 4, V}", "{5, 4, V}", "{10, 4, s}", "{2, 4, s}",
            "false"}));
    // A ramp sends two levels, -80 and 20, each followed by a zero step. The zero after the start
    // level has prefix number 4 like the level itself, the one after the end level has 5.
    EXPECT_EQ(calls[2].arguments,
        (Strings{"1", "2", "1", "true", "{-80, 4, V}", "{0, 4, V}", "{20, 4, V}", "{0, 5, V}",
            "{4, 4, s}", "{0, 4, s}", "false"}));
    // The next index 0 points back to the first segment. The frequency goes out as 50 Hz, not as
    // the 20 ms period used for durations.
    EXPECT_EQ(calls[3].arguments,
        (Strings{"2", "0", "1", "false", "{-70, 4, V}", "{0, 4, V}", "{15, 4, V}", "{0, 5, V}",
            "{50, 5, Hz}", "{0, 5, Hz}", "true"}));
    EXPECT_TRUE(calls[4].arguments.empty());

    // The start road on the protocol, the run flags cleared last.
    EXPECT_EQ(protocol.log,
        (Strings{"getHolding", "getSweeps", "getClampingModality", "prepareDeviceItems",
            "latchStatus", "buildAnalysisCursors", "prepareTriggerEvents", "getDeviceItems",
            "getStatus", "isInhibited", "getStimulusRangePrefix", "clearRunFlags"}));

    // The next start carries the next id.
    EXPECT_EQ(nextStructureId(), "1");
}

TEST_F(ProtocolManagerTest, ACurrentClampProtocolAnnouncesItselfFirstAndSendsAmperes)
{
    FakeStoredProtocol protocol;
    // This modality switches the manager to the current calls and to the unit A; the segments are
    // built the same way as for voltage.
    protocol.modality = 2;
    protocol.holding = Measurement_t(10.0, PrefixPico, "A");
    protocol.prefix = PrefixPico;
    protocol.segments.push_back(stepSegment(100.0, 0.0, 10.0, 0.0, 1));
    protocol.segments.push_back(rampSegment(0.0, 0.0, 4.0, 2));
    protocol.segments.push_back(sineSegment(0.0, 0.0, 10.0, 3));

    EXPECT_EQ(manager.startProtocol(&protocol), ProtocolStarted);
    // The recorded 0 is the number of device calls made before the signal, so currentApplied comes
    // ahead of the structure.
    EXPECT_EQ(emitted.currentAppliedAfterCalls, std::vector<std::size_t>{0});
    const std::vector<CallLoggingDevice::Call>& calls = device.calls();
    ASSERT_EQ(device.operations(),
        (Strings{"setCurrentProtocolStructure", "setCurrentProtocolStep", "setCurrentProtocolRamp",
            "setCurrentProtocolSine", "startProtocol"}));
    EXPECT_EQ(calls[0].arguments[3], "{10, 1, A}");
    EXPECT_EQ(calls[1].arguments[4], "{100, 1, A}");
    // The end level's zero step keeps prefix number 5 and changes just its unit, while the levels
    // follow PrefixPico, which is logged as 1.
    EXPECT_EQ(calls[2].arguments[7], "{0, 5, A}");
    EXPECT_EQ(calls[3].arguments[6], "{0, 1, A}");
}

// A latched failure is reported before inhibition is considered: ProtocolNotProcessed stays the
// outcome even when the protocol is inhibited as well. ProtocolInhibited appears when the latched
// status is ProtocolStarted.
TEST_F(ProtocolManagerTest, ALatchedFailureOrAnInhibitedProtocolSendsNothing)
{
    struct Case {
        ProtocolApplicationStatus_t latched;
        bool inhibited;
        ProtocolApplicationStatus_t outcome;
    };
    const Case cases[] = {
        {ProtocolNotEnoughItems, false, ProtocolNotEnoughItems},
        {ProtocolNoItems, false, ProtocolNoItems},
        {ProtocolStimulusTooHigh, false, ProtocolStimulusTooHigh},
        {ProtocolNotProcessed, true, ProtocolNotProcessed},
        {ProtocolStarted, true, ProtocolInhibited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latched);
        FakeStoredProtocol protocol;
        oneStep(protocol);
        protocol.status = c.latched;
        protocol.inhibited = c.inhibited;
        // Current clamp, so that a start getting past the checks would emit currentApplied and be
        // noticed below.
        protocol.modality = 2;
        emitted = Signals();
        manager.onStartProtocolRequest(&protocol);
        EXPECT_EQ(emitted.outcomes, std::vector<ProtocolApplicationStatus_t>{c.outcome});
        EXPECT_TRUE(device.calls().empty());
        EXPECT_TRUE(emitted.started.empty());
        EXPECT_TRUE(emitted.currentAppliedAfterCalls.empty());
    }
    // The id did not move.
    EXPECT_EQ(nextStructureId(), "0");
}

TEST_F(ProtocolManagerTest, TheFirstRefusedOperationEndsTheStart)
{
    // The occurrence counts from 0 per operation, so 1 means the second step segment. The sent
    // list includes the refused call itself, since the device logs it before the manager sees the
    // answer.
    struct Case {
        const char* name;
        const char* operation;
        std::size_t occurrence;
        ErrorCodes_t code;
        Strings sent;
        ProtocolApplicationStatus_t outcome;
    };
    const Strings all{"setVoltageProtocolStructure", "setVoltageProtocolStep",
        "setVoltageProtocolStep", "setVoltageProtocolStep", "startProtocol"};
    const Case cases[] = {
        {"refused structure", "setVoltageProtocolStructure", 0, ErrorValueOutOfRange,
            {"setVoltageProtocolStructure"}, ProtocolNotProcessed},
        {"refused second segment", "setVoltageProtocolStep", 1, ErrorFeatureNotImplemented,
            {"setVoltageProtocolStructure", "setVoltageProtocolStep", "setVoltageProtocolStep"},
            ProtocolNotProcessed},
        {"refused start", "startProtocol", 0, ErrorSendMessageFailed, all, ProtocolNotProcessed},
        {"a clipped value is no refusal", "setVoltageProtocolStep", 1, WarningValueClipped, all,
            ProtocolStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device and manager per row start again at id 0 with no earlier start, which the
        // restart and id checks at the end of the row depend on.
        CallLoggingDevice refusing;
        refusing.answerCall(c.operation, c.occurrence, c.code);
        ProtocolManager refused(&refusing);
        std::vector<unsigned int> started;
        QObject::connect(&refused, &ProtocolManager::protocolStarted,
            [&](unsigned int id, StoredProtocol*) { started.push_back(id); });

        FakeStoredProtocol protocol;
        for (int i = 0; i < 3; ++i) {
            protocol.segments.push_back(stepSegment(-30.0, 0.0, 10.0, 0.0, i + 1));
        }
        DebugCapture debug;
        EXPECT_EQ(refused.startProtocol(&protocol), c.outcome);
        EXPECT_EQ(refusing.operations(), c.sent);

        // A warning lets the start run to its end without a debug line. The remaining checks are
        // for refusals, so this row stops here.
        if (c.outcome == ProtocolStarted) {
            EXPECT_EQ(started, std::vector<unsigned int>{0});
            EXPECT_TRUE(DebugCapture::lines().empty());
            continue;
        }
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(protocol.log.back(), "getStimulusRangePrefix"); // run flags kept
        ASSERT_EQ(DebugCapture::lines().size(), 1u);
        const std::string& line = DebugCapture::lines()[0];
        EXPECT_NE(line.find(c.operation), std::string::npos) << line;
        // The debug line has to name the operation and contain the error code in hexadecimal.
        EXPECT_NE(line.find(QString::number(c.code, 16).toStdString()), std::string::npos) << line;

        // The id did not advance, and a restart has nothing to start.
        refusing.clearCalls();
        refused.onRestartProtocolRequest();
        EXPECT_TRUE(refusing.calls().empty());
        FakeStoredProtocol next;
        oneStep(next);
        // The same device now accepts a start. This relies on the armed answer not striking again
        // after clearCalls, even for the rows that refuse occurrence 0.
        EXPECT_EQ(refused.startProtocol(&next), ProtocolStarted);
        ASSERT_FALSE(refusing.calls().empty());
        EXPECT_EQ(refusing.calls()[0].arguments[0], "0");
    }
}

TEST_F(ProtocolManagerTest, TheIdWrapsAfter65536Starts)
{
    FakeStoredProtocol protocol;
    oneStep(protocol);
    // Uses up ids 0 to 65535. Both logs are emptied in each round so that they do not grow with
    // the number of starts.
    for (int i = 0; i < 65536; ++i) {
        device.clearCalls();
        protocol.log.clear();
        ASSERT_EQ(manager.startProtocol(&protocol), ProtocolStarted);
    }
    EXPECT_EQ(emitted.started.back(), 65535u);
    EXPECT_EQ(nextStructureId(), "0");

    // Each increase request moves it by one.
    manager.onIncreaseProtocolId();
    manager.onIncreaseProtocolId();
    // The probe above took id 0 and left 1 as the next; two increases make it 3.
    EXPECT_EQ(nextStructureId(), "3");
}

TEST_F(ProtocolManagerTest, ARestartStartsTheDeviceAgainWithTheNextId)
{
    // Before any start: nothing.
    manager.onRestartProtocolRequest();
    EXPECT_TRUE(device.calls().empty());
    EXPECT_TRUE(emitted.started.empty());

    // Held by pointer so that the test can destroy it halfway through, while the manager has been
    // given nothing but its raw address.
    auto protocol = std::make_unique<FakeStoredProtocol>();
    oneStep(*protocol);
    ASSERT_EQ(manager.startProtocol(protocol.get()), ProtocolStarted);
    device.clearCalls();
    protocol->log.clear();

    manager.onRestartProtocolRequest();
    // The structure and segments are not sent again, as the device still has them from the start.
    // On the protocol, a restart touches nothing but the run flags.
    EXPECT_EQ(device.operations(), Strings{"startProtocol"});
    EXPECT_EQ(protocol->log, Strings{"clearRunFlags"});
    // The start used id 0 and moved on to 1. The restart announces that 1 without moving on, so a
    // second restart repeats it.
    EXPECT_EQ(emitted.started, (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(emitted.startedProtocols.back(), protocol.get());
    // The id stays.
    manager.onRestartProtocolRequest();
    EXPECT_EQ(emitted.started, (std::vector<unsigned int>{0, 1, 1}));

    // A refused restart announces nothing.
    device.clearCalls();
    device.answer("startProtocol", ErrorSendMessageFailed);
    {
        // The inner scope puts the previous message handler back before the test goes on.
        DebugCapture debug;
        manager.onRestartProtocolRequest();
        EXPECT_EQ(DebugCapture::lines().size(), 1u);
    }
    EXPECT_EQ(emitted.started.size(), 3u);

    // Once the protocol is gone there is nothing to restart.
    protocol.reset();
    device.clearCalls();
    manager.onRestartProtocolRequest();
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(emitted.started.size(), 3u);
}

// After a refused start the refused protocol is the current one, but the
// device still holds the program of the protocol started before it (or
// none). Starting the device again would run that other program while
// announcing the refused protocol as started, so a restart then sends and
// announces nothing until a start goes through again.
TEST_F(ProtocolManagerTest, ARestartAfterARefusedStartStartsNothing)
{
    struct Case {
        const char* name;
        ProtocolApplicationStatus_t latched;
        bool inhibited;
    };
    const Case cases[] = {
        {"stimulus too high", ProtocolStimulusTooHigh, false},
        {"never previewed", ProtocolNotProcessed, false},
        {"inhibited", ProtocolStarted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started first so that the device holds a program: a restart that ignored the refusal
        // would then show up as a startProtocol call.
        FakeStoredProtocol played;
        oneStep(played);
        ASSERT_EQ(manager.startProtocol(&played), ProtocolStarted);

        FakeStoredProtocol refused;
        oneStep(refused);
        refused.status = c.latched;
        refused.inhibited = c.inhibited;
        EXPECT_NE(manager.startProtocol(&refused), ProtocolStarted);
        // All three records are emptied after the refusal, so what they hold afterwards can come
        // from the restart alone.
        device.clearCalls();
        emitted = Signals();
        refused.log.clear();
        manager.onRestartProtocolRequest();
        EXPECT_TRUE(device.calls().empty());
        EXPECT_TRUE(emitted.started.empty());
        EXPECT_TRUE(refused.log.empty());

        // A start that goes through makes restarts possible again.
        ASSERT_EQ(manager.startProtocol(&played), ProtocolStarted);
        device.clearCalls();
        manager.onRestartProtocolRequest();
        EXPECT_EQ(device.operations(), Strings{"startProtocol"});
        ASSERT_FALSE(emitted.startedProtocols.empty());
        // The announced protocol has to be the one whose program the device runs, not the one
        // refused in between.
        EXPECT_EQ(emitted.startedProtocols.back(), &played);
    }
}

} // namespace
