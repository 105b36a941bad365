// The switches a user sets in the window, seen in the rows the program
// receives: a simulated board is connected through the main controller and
// its window, a dock's own control is operated (the buttons of the
// multiple-channel dock, the clamping-modality buttons of the device-controls
// dock, the protocol dock's start and stop buttons, the state-array dock),
// the board's time moves on the manual clock, and the first channel's
// voltage and current, read from the shared ring as the program stored them,
// show the switch's effect: the input off reads the open input, the stimulus
// off drops the holding voltage, current clamp shows the simulated cell's
// membrane answering the injected current, a protocol plays its step, and a
// state array drives the channel it is enabled on.

#include "main/MainController.h"

#include "controllers/MultipleChannelController.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/MessageDispatcher.h"
#include "main/AppSetup.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "support/ClockPump.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedConnection.h"
#include "view/DeviceControlDockWidget.h"
#include "view/MainWindow.h"
#include "view/MultipleChannelControlDockWidget.h"
#include "view/SingleChannelControlDockWidget.h"
#include "view/StateArrayDockWidget.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tavu_test::ClockPump;
using tavu_test::SimulatedConnection;

namespace {

struct Board {
    const char* serial;
    const char* firmware;
};

// Patch-clamp boards on simulated cells, with the input, stimulus and
// current-clamp switches, and protocols: the single-chip test boards of the
// ZQ3ab and ZQ3c chips (the two register layouts of the family), eight
// channels each, and the 384-channel reference amplifier.
// clang-format off
const Board PatchClampBoards[] = {
    {"SIMOK_T010", "TB_ZQ3ab_V02.bit"},
    {"SIMOK_T011", "TB_ZQ3c_V01.bit"},
    {"SIMOK_T005", "Harvel_V04.bit"},
};
// clang-format on

// One row per patch-clamp board, named by its serial.
void addPatchClampBoardRows()
{
    QTest::addColumn<int>("board");
    for (int i = 0; i < static_cast<int>(std::size(PatchClampBoards)); ++i) {
        QTest::newRow(PatchClampBoards[i].serial) << i;
    }
}
// The four-channel 10 MHz amplifiers that run state arrays: the first PCB
// and its revision.
// clang-format off
// Under the thread checker the revision, which differs only in its
// bitstream, is left out: the two four-channel boards at once outrun the
// real-time limit of the waits there.
const Board StateArrayBoards[] = {
    {"SIMOK_T015", "Korvil_V04.bit"},
#if !defined(__SANITIZE_THREAD__)
    {"SIMOK_T016", "Korvil_V07.bit"},
#endif
};
// clang-format on

Measurement_t mV(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}

Measurement_t pA(double i)
{
    return Measurement_t(i, PrefixPico, "A");
}

double inPrefix(const RangedMeasurement_t& range, int32_t to)
{
    return std::pow(1000.0, range.prefix - to);
}

// Means of one channel's voltage (mV) and current (pA) over a stretch of
// rows, and how far its current readings spread.
struct Trace {
    uint64_t rows = 0;
    double millivolts = 0.0;
    double picoamps = 0.0;
    double picoampsSpread = 0.0;
};

// One channel's voltage and current as the program's ring holds them: the
// rows written since the reader was made, taken in order without waiting,
// in mV and pA with the ranges in force.
class ChannelReader {
public:
    ChannelReader(DeviceDataProducer* producer, MessageDispatcher* device, uint32_t channel)
        : hook_(producer->createDataHook())
        , device_(device)
        , channel_(channel)
    {
        uint32_t voltages = 0, currents = 0;
        device->getChannelsNumber(voltages, currents);
        voltageChannels_ = voltages;
    }

    // The current range's step, in pA.
    double picoampsPerCode() const
    {
        RangedMeasurement_t range;
        device_->getCurrentRange(range);
        return range.step * inPrefix(range, PrefixPico);
    }

    // The rows the board delivers in `span` of its time at its present
    // rate.
    uint64_t rowsIn(Clock::duration span) const
    {
        Measurement_t rate;
        device_->getSamplingRate(rate);
        return static_cast<uint64_t>(
            std::chrono::duration<double>(span).count() * rate.getNoPrefixValue());
    }

    // Drops the rows written so far.
    void skip() { hook_->skipBacklog(); }

    // Hands every unread row to take(mV, pA); never waits for more.
    void take(const std::function<void(double, double)>& row)
    {
        if (DeviceDataBuffer::writeCount() <= hook_->readPosition()) {
            return;
        }
        RangedMeasurement_t voltageRange, currentRange;
        device_->getVoltageRange(voltageRange);
        device_->getCurrentRange(currentRange);
        const double toMillivolts = inPrefix(voltageRange, PrefixMilli);
        const double toPicoamps = inPrefix(currentRange, PrefixPico);
        // Columns: the voltages of every channel, then their currents.
        const uint32_t columns = voltageChannels_ + 1;
        hook_->readDataColumns(
            0, channel_, columns, 4096, [&](const double* values, uint64_t rows) {
                for (uint64_t r = 0; r < rows; ++r) {
                    const double* v = values + r * columns;
                    row(v[0] * toMillivolts, v[voltageChannels_] * toPicoamps);
                }
            });
    }

private:
    std::unique_ptr<DataHook> hook_;
    MessageDispatcher* device_;
    uint32_t channel_;
    uint32_t voltageChannels_ = 0;
};

} // namespace

class SwitchesThroughTheWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        app_setup::registerQueuedTypes();
        app_setup::installProtocolEditorParts();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init()
    {
        env->reset();
        QVERIFY(env->writeEmptyProtocolFiles());
    }

    void theMultipleChannelSwitchesAndTheClampingModalityChangeTheTraces_data();
    void theMultipleChannelSwitchesAndTheClampingModalityChangeTheTraces();
    void aProtocolFromTheDockPlaysAndAStopEndsIt_data();
    void aProtocolFromTheDockPlaysAndAStopEndsIt();
    void aStateArrayDrivesTheChannelItIsEnabledOn_data();
    void aStateArrayDrivesTheChannelItIsEnabledOn();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

namespace {

// Moves the board's time, reading the channel as it goes, until the means
// of a block of 100 rows satisfy ok(mV, pA) or `limit` of the board's time
// has passed and the rows of that much time have been read; answers
// whether they did. A switch reaches the rows after the board's transfer
// blocks already under way: a check waits for the level it expects, then
// measures. Both counts matter on a loaded machine: a click that waits
// with the clock pumped can leave seconds of older rows to read (the time
// counts), or let the board's time run on for seconds while no rows come
// (the rows count).
bool reachWhere(SimulatedConnection& connection, ChannelReader& reader,
    const std::function<bool(double, double)>& ok, Clock::duration limit = 20s)
{
    const Clock::time_point end = connection.clock().now() + limit;
    const uint64_t rowsLimit = reader.rowsIn(limit);
    uint64_t rowsRead = 0;
    bool reached = false;
    double mv = 0.0, pa = 0.0;
    int rows = 0;
    connection.paceBoardUntil(
        [&] {
            reader.take([&](double v, double i) {
                ++rowsRead;
                if (reached) {
                    return;
                }
                mv += v;
                pa += i;
                if (++rows == 100) {
                    reached = ok(mv / rows, pa / rows);
                    mv = pa = 0.0;
                    rows = 0;
                }
            });
            return reached || (connection.clock().now() >= end && rowsRead >= rowsLimit);
        },
        5ms);
    return reached;
}

// The means over the next `rows` rows the board delivers (fewer only when
// they do not come within the real-time limit).
Trace measure(SimulatedConnection& connection, ChannelReader& reader, uint64_t rows = 2000)
{
    Trace t;
    double sum2 = 0.0;
    connection.paceBoardUntil(
        [&] {
            reader.take([&](double v, double i) {
                if (t.rows < rows) {
                    t.millivolts += v;
                    t.picoamps += i;
                    sum2 += i * i;
                    ++t.rows;
                }
            });
            return t.rows >= rows;
        },
        5ms);
    if (t.rows > 0) {
        const double n = static_cast<double>(t.rows);
        t.millivolts /= n;
        t.picoamps /= n;
        t.picoampsSpread = std::sqrt(std::max(0.0, sum2 / n - t.picoamps * t.picoamps));
    }
    return t;
}

QString describe(const Trace& t)
{
    return QString("%1 rows: %2 mV, %3 pA (spread %4 pA)")
        .arg(t.rows)
        .arg(t.millivolts, 0, 'f', 2)
        .arg(t.picoamps, 0, 'f', 2)
        .arg(t.picoampsSpread, 0, 'f', 2);
}

QPushButton* buttonWithToolTip(QWidget* parent, const QString& toolTip)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->toolTip() == toolTip) {
            return button;
        }
    }
    return nullptr;
}

QRadioButton* modalityButton(QWidget* dock, const QString& text)
{
    auto* group = dock->findChild<QGroupBox*>("clampingModalityGroup");
    if (group == nullptr) {
        return nullptr;
    }
    for (QRadioButton* button : group->findChildren<QRadioButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

void SwitchesThroughTheWindowTest::
    theMultipleChannelSwitchesAndTheClampingModalityChangeTheTraces_data()
{
    addPatchClampBoardRows();
}

// On one connection, one switch after the other, each operated with its own
// control in the window: the input off and on, the stimulus off and on,
// current clamp at rest, depolarised and hyperpolarised, and back to voltage
// clamp. Each step says what its control does to channel 0 and the level
// its rows reach.
void SwitchesThroughTheWindowTest::theMultipleChannelSwitchesAndTheClampingModalityChangeTheTraces()
{
    QFETCH(int, board);
    SimulatedConnection connection(
        PatchClampBoards[board].serial, PatchClampBoards[board].firmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        window->getSingleChannelControlDockWidget());
    auto* settings = window->getDeviceControlDockWidget();
    MultipleChannelControlDockWidget* multiple
        = controller.getMultipleChannelController()->getDockWidget();
    QVERIFY(single != nullptr && settings != nullptr && multiple != nullptr);
    // Channel 0 is selected at connection: the multiple-channel dock's
    // buttons act on it.
    const auto button
        = [multiple](const char* name) { return multiple->findChild<QPushButton*>(name); };
    QPushButton* inputOff = button("channelsOffButton");
    QPushButton* inputOn = button("channelsOnButton");
    QPushButton* stimulusOff = button("stimuliOffButton");
    QPushButton* stimulusOn = button("stimuliOnButton");
    QRadioButton* currentClamp = modalityButton(settings, "Current clamp");
    QRadioButton* voltageClamp = modalityButton(settings, "Voltage clamp");
    QVERIFY(inputOff && inputOn && stimulusOff && stimulusOn && currentClamp && voltageClamp);

    ChannelReader reader(controller.getProducer(), controller.getDevice(), 0);
    const auto operate = [&](const std::function<void()>& action) {
        ClockPump pump(connection.clock());
        action();
    };
    const auto modality = [&] {
        ClampingModality_t m = ClampingModalitiesNum;
        controller.getDevice()->getClampingModality(m);
        return m;
    };
    const auto hold = [&](Measurement_t value) {
        operate([&] { emit single->sigAppliedHoldValues({0}, {value}); });
    };

    // +100 mV drives 100-450 pA through the simulated cell.
    hold(mV(100));
    QVERIFY(reachWhere(connection, reader,
        [](double mv, double pa) { return std::fabs(mv - 100.0) < 1.0 && pa > 80.0; }));
    const Trace on = measure(connection, reader);
    QVERIFY2(
        std::fabs(on.millivolts - 100.0) < 1.0 && on.picoamps > 80.0, qPrintable(describe(on)));

    // Input off: the current reads the open input, noise around 0 (a few
    // pA, or the rounding to a code of the range); the voltage goes on
    // reading the command.
    operate([&] { inputOff->click(); });
    QVERIFY(reachWhere(connection, reader, [](double, double pa) { return std::fabs(pa) < 2.0; }));
    const Trace open = measure(connection, reader);
    QVERIFY2(std::fabs(open.picoamps) < 2.0 && std::fabs(open.millivolts - 100.0) < 1.0
            && open.picoampsSpread < std::max(5.0, reader.picoampsPerCode()),
        qPrintable(describe(open)));

    // Input on: the cell's current is back.
    operate([&] { inputOn->click(); });
    QVERIFY(reachWhere(connection, reader, [](double, double pa) { return pa > 80.0; }));
    const Trace back = measure(connection, reader);
    QVERIFY2(
        std::fabs(back.picoamps - on.picoamps) < 0.1 * on.picoamps, qPrintable(describe(back)));

    // Stimulus off: the cell sees 0 mV instead of the holding voltage, and
    // passes less current.
    operate([&] { stimulusOff->click(); });
    QVERIFY(reachWhere(connection, reader, [](double mv, double) { return std::fabs(mv) < 1.0; }));
    const Trace unstimulated = measure(connection, reader);
    QVERIFY2(std::fabs(unstimulated.millivolts) < 1.0 && unstimulated.picoamps < on.picoamps - 50.0,
        qPrintable(describe(unstimulated)));

    // Stimulus on: the holding voltage again.
    operate([&] { stimulusOn->click(); });
    QVERIFY(reachWhere(
        connection, reader, [](double mv, double) { return std::fabs(mv - 100.0) < 1.0; }));

    // The holding voltage and the holding current share the board's words:
    // from the switch to current clamp until the holding current is
    // applied, the code of the holding voltage flows as a current (on the
    // 384-channel board the code of +100 mV is 1.5 nA, which drives the
    // membrane to the end of its range). On a loaded machine that stretch
    // can last seconds of the board's time; at 0 mV it injects nothing.
    hold(mV(0));
    QVERIFY(reachWhere(connection, reader, [](double mv, double) { return std::fabs(mv) < 1.0; }));

    // Current clamp, no current injected: the voltage reads the membrane
    // at rest (a resting potential of -70 to -50 mV).
    operate([&] { currentClamp->click(); });
    QCOMPARE(modality(), CurrentClamp);
    hold(pA(0));
    QVERIFY(reachWhere(connection, reader, [](double mv, double) { return mv < -45.0; }));
    const Trace rest = measure(connection, reader);
    QVERIFY2(rest.millivolts >= -71.0 && rest.millivolts <= -49.0 && std::fabs(rest.picoamps) < 3.0,
        qPrintable(describe(rest)));

    // +100 pA through a membrane of 300-1000 MOhm: 30-100 mV above rest.
    hold(pA(100));
    QVERIFY(reachWhere(connection, reader, [&](double mv, double pa) {
        return std::fabs(pa - 100.0) < 3.0 && mv > rest.millivolts + 25.0;
    }));
    const Trace depolarised = measure(connection, reader);
    const double rise = depolarised.millivolts - rest.millivolts;
    QVERIFY2(std::fabs(depolarised.picoamps - 100.0) < 3.0 && rise >= 29.0 && rise <= 101.0,
        qPrintable(describe(depolarised)));

    // -100 pA: as far below rest.
    hold(pA(-100));
    QVERIFY(reachWhere(connection, reader, [&](double mv, double pa) {
        return std::fabs(pa + 100.0) < 3.0 && mv < rest.millivolts - 25.0;
    }));
    const Trace hyperpolarised = measure(connection, reader);
    QVERIFY2(std::fabs(hyperpolarised.picoamps + 100.0) < 3.0
            && std::fabs(rest.millivolts - hyperpolarised.millivolts - rise) < 2.0,
        qPrintable(describe(hyperpolarised)));

    // Back in voltage clamp the voltage reads the command again.
    operate([&] { voltageClamp->click(); });
    QCOMPARE(modality(), VoltageClamp);
    hold(mV(20));
    QVERIFY(reachWhere(
        connection, reader, [](double mv, double) { return std::fabs(mv - 20.0) < 1.0; }));
    const Trace command = measure(connection, reader);
    QVERIFY2(std::fabs(command.millivolts - 20.0) < 1.0, qPrintable(describe(command)));
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
}

void SwitchesThroughTheWindowTest::aProtocolFromTheDockPlaysAndAStopEndsIt_data()
{
    addPatchClampBoardRows();
}

// A protocol chosen in the protocol dock and started with its start button
// plays on the board: its step, on top of the holding voltage set in the
// window, in the rows the program receives; the stop button ends the step
// long before its end, and the protocol's rest value holds instead.
void SwitchesThroughTheWindowTest::aProtocolFromTheDockPlaysAndAStopEndsIt()
{
    QFETCH(int, board);
    // 20 ms at the protocol's holding -70 mV, then -30 mV for ten seconds:
    // the step outlasts the test, so only the stop brings the rest value
    // back.
    QVERIFY(env->writeLastProtocols(
        "protocols:\n  voltageprotocols:\n"
        "    - voltageprotocol:\n        name: \"long step\"\n        shortcutindex: -1\n"
        "        operationmode: Episodic\n        vhold: -70\n        vholdref: false\n"
        "        sweeps: 1\n        currentrange: None\n        voltagerange: None\n"
        "        samplingrate: None\n        phases:"
        "\n          - vhold: {t0: 20, t0ctrl: \"<No controls>\", visible: true}"
        "\n          - vconst: {v0: -30, v0ctrl: \"<No controls>\", t0: 10000, t0ctrl: "
        "\"<No controls>\", visible: true}"
        "\n        controls: []\n        cursors: []\n        analysis: []\n"
        "  currentprotocols: []\n"));
    SimulatedConnection connection(
        PatchClampBoards[board].serial, PatchClampBoards[board].firmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    ProtocolDockWidget* protocols = window->getProtocolDockWidget();
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        window->getSingleChannelControlDockWidget());
    QVERIFY(protocols != nullptr && single != nullptr);
    QPushButton* start = buttonWithToolTip(protocols, "Start the selected protocol");
    QPushButton* stop = buttonWithToolTip(protocols, "Stop the protocol currently running");
    QVERIFY(start != nullptr && stop != nullptr);
    VoltageProtocolList* list = protocols->getVoltageProtocolList();
    QCOMPARE(list->count(), 1);

    ChannelReader reader(controller.getProducer(), controller.getDevice(), 0);
    {
        ClockPump pump(connection.clock());
        emit single->sigAppliedHoldValues({0}, {mV(10)});
    }
    const auto near = [](double level) {
        return [level](double mv, double) { return std::fabs(mv - level) < 1.0; };
    };
    QVERIFY(reachWhere(connection, reader, near(10.0)));

    list->setCurrentRow(0);
    {
        ClockPump pump(connection.clock());
        start->click();
    }
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    // The board plays the protocol on top of the channel's holding voltage:
    // its step of -30 mV reads 10 - 30 mV.
    QVERIFY(reachWhere(connection, reader, near(-20.0)));
    const Trace step = measure(connection, reader);
    QVERIFY2(std::fabs(step.millivolts + 20.0) < 1.0, qPrintable(describe(step)));

    {
        ClockPump pump(connection.clock());
        stop->click();
    }
    // The stop rests the channel at the protocol's holding level, again on
    // top of the channel's: 10 - 70 mV, within seconds of the board's time
    // (the step alone lasts ten).
    QVERIFY(reachWhere(connection, reader, near(-60.0), 5s));
    const Trace after = measure(connection, reader);
    QVERIFY2(std::fabs(after.millivolts + 60.0) < 1.0, qPrintable(describe(after)));
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
}

void SwitchesThroughTheWindowTest::aStateArrayDrivesTheChannelItIsEnabledOn_data()
{
    QTest::addColumn<int>("board");
    for (int i = 0; i < static_cast<int>(std::size(StateArrayBoards)); ++i) {
        QTest::newRow(StateArrayBoards[i].serial) << i;
    }
}

// The state-array dock of the four-channel 10 MHz amplifiers: a state of
// +30 mV, enabled on channel 0 with the dock's channel box and started with
// its Start button, drives channel 0 to +30 mV while channel 1 keeps the
// holding voltage set in the window.
void SwitchesThroughTheWindowTest::aStateArrayDrivesTheChannelItIsEnabledOn()
{
    QFETCH(int, board);
    SimulatedConnection connection(
        StateArrayBoards[board].serial, StateArrayBoards[board].firmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    MessageDispatcher* device = controller.getDevice();
    auto* settings = qobject_cast<DeviceControlDockWidget*>(window->getDeviceControlDockWidget());
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        window->getSingleChannelControlDockWidget());
    auto* states = window->findChild<StateArrayDockWidget*>();
    QVERIFY(settings != nullptr && single != nullptr && states != nullptr);
    auto* voltage = states->findChild<QDoubleSpinBox*>("voltageSpinBox");
    auto* channel0 = states->findChild<QCheckBox*>("channelCheckBox0");
    auto* start = states->findChild<QPushButton*>("startButton");
    QVERIFY(voltage != nullptr && channel0 != nullptr && start != nullptr);

    // The board's lowest rate, chosen in the dock: light enough for a
    // loaded machine.
    std::vector<Measurement_t> rates;
    device->getSamplingRates(rates);
    QVERIFY(!rates.empty());
    const auto lowest = std::min_element(
        rates.begin(), rates.end(), [](const Measurement_t& a, const Measurement_t& b) {
            return a.getNoPrefixValue() < b.getNoPrefixValue();
        });
    {
        ClockPump pump(connection.clock());
        emit settings->sigSamplingRateSelected(static_cast<int>(lowest - rates.begin()));
        emit single->sigAppliedHoldValues({0, 1}, {mV(10), mV(10)});
    }
    ChannelReader first(controller.getProducer(), device, 0);
    ChannelReader second(controller.getProducer(), device, 1);
    const auto near = [](double level) {
        return [level](double mv, double) { return std::fabs(mv - level) < 1.0; };
    };
    QVERIFY(reachWhere(connection, first, near(10.0)));

    // State 0 (the only one, no transition armed): +30 mV, in volts.
    voltage->setValue(0.030);
    QVERIFY(!channel0->isChecked());
    channel0->click();
    QVERIFY(channel0->isChecked());
    {
        ClockPump pump(connection.clock());
        start->click();
    }
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    QVERIFY(reachWhere(connection, first, near(30.0)));
    const Trace driven = measure(connection, first);
    QVERIFY2(std::fabs(driven.millivolts - 30.0) < 1.0, qPrintable(describe(driven)));
    // Channel 1, whose box stayed clear, keeps its holding voltage while
    // the state runs.
    second.skip();
    const Trace kept = measure(connection, second);
    QVERIFY2(std::fabs(kept.millivolts - 10.0) < 1.0, qPrintable(describe(kept)));
}

QTEST_MAIN(SwitchesThroughTheWindowTest)
#include "SwitchesThroughTheWindowTest.moc"
