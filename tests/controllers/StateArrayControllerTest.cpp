// The state-array controller against a device that logs what it is sent:
// the dock it builds (or not), the edits, inserting and deleting, loading and
// saving, the checks before Start, what Start sends and the refusals.
#include "controllers/StateArrayController.h"
#include "controllers/StateArrayProgrammer.h"
#include "protocol/StateArrayFile.h"
#include "support/CallLoggingDevice.h"
#include "support/FileSizeLimit.h"
#include "support/GuiTestEnvironment.h"
#include "view/MainWindow.h"
#include "view/StateArrayDockWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using tavu_test::CallLoggingDevice;

namespace {

// The calls the device received, one text each: "operation(a, b, ...)".
QStringList callTexts(const CallLoggingDevice& device)
{
    // Arguments keep the order of the call, so a whole exchange can be compared with one list. An
    // operation without arguments still gets its parentheses, as in "stopProtocol()".
    QStringList texts;
    for (const CallLoggingDevice::Call& call : device.calls()) {
        QStringList arguments;
        for (const std::string& argument : call.arguments) {
            arguments << QString::fromStdString(argument);
        }
        texts << QString::fromStdString(call.operation) + "(" + arguments.join(", ") + ")";
    }
    return texts;
}

// Gives the raw representation of a double, so that sameArray() compares exactly. With == a NaN
// would differ from itself and 0.0 would equal -0.0; here the same NaN matches and the two zeros
// differ. The refusal test relies on this when it loads an array with a NaN. memcpy is the
// well-defined way to read the bytes of a double as an integer.
std::uint64_t bits(double value)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Compares the arrays field by field, the doubles through bits(). A field added to YAML::State
// must be added here too, or the tests no longer notice when it changes. The sizes are compared
// first, which keeps b.states[i] within bounds in the loop.
bool sameArray(const YAML::StateArray& a, const YAML::StateArray& b)
{
    if (a.initialState != b.initialState || bits(a.reactionTimeUs) != bits(b.reactionTimeUs)
        || a.states.size() != b.states.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.states.size(); ++i) {
        const YAML::State& x = a.states[i];
        const YAML::State& y = b.states[i];
        if (x.activeTimeout != y.activeTimeout || bits(x.timeout) != bits(y.timeout)
            || x.timeoutState != y.timeoutState || x.activeTrigger != y.activeTrigger
            || x.delta != y.delta || bits(x.minTrigLevel) != bits(y.minTrigLevel)
            || bits(x.maxTrigLevel) != bits(y.maxTrigLevel) || x.triggerState != y.triggerState
            || x.triggerType != y.triggerType || bits(x.voltage) != bits(y.voltage)) {
            return false;
        }
    }
    return true;
}

// Sets only voltage, trigger type, levels and targets. The time-out, its switch, the trigger
// switch and the delta flag keep the defaults of YAML::State, so a test that needs them sets them
// afterwards.
YAML::State makeState(double voltage, int type, double minLevel, double maxLevel,
    int timeoutState = 0, int triggerState = 0)
{
    YAML::State state;
    state.voltage = voltage;
    state.triggerType = type;
    state.minTrigLevel = minLevel;
    state.maxTrigLevel = maxLevel;
    state.timeoutState = timeoutState;
    state.triggerState = triggerState;
    return state;
}

// n states, state k at k/100 V with a current trigger from -k to k pA and
// both targets at (k + 1) mod n.
YAML::StateArray numberedArray(int n, int initialState = 0)
{
    // With n = 3 the voltages are 0, 0.01 and 0.02 V and the targets 1, 2 and 0. No two states are
    // alike, so a state that is swapped, lost or written to by mistake shows up in sameArray().
    // With n = 1 the only state points to itself.
    YAML::StateArray array;
    array.initialState = initialState;
    array.reactionTimeUs = 2.5;
    for (int k = 0; k < n; ++k) {
        // k is negated as an int, so state 0 gets 0.0 as its lower level. Negating a double would
        // give -0.0, which bits() tells apart from 0.0.
        array.states.push_back(makeState(k / 100.0, 0, -k, k, (k + 1) % n, (k + 1) % n));
    }
    return array;
}

// Finds a widget of the dock by its object name, which makes those names part of what the tests
// depend on. A wrong name or type ends the whole program through qFatal, because QVERIFY cannot be
// used in a function that returns a value. Callers therefore need no null check.
template <typename T> T* child(const StateArrayDockWidget* dock, const char* name)
{
    T* widget = dock->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("no widget %s", name);
    }
    return widget;
}

// Enters text as a user would. Selecting everything first makes the keys replace the old value
// instead of adding to it, and Enter makes the box interpret the text and report the end of the
// edit.
void type(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

} // namespace

// Each test builds a controller on a logging device and a real main window, then acts through the
// widgets or signals of the dock. Results are read in three places: the array the controller
// holds, the calls the device logged and the warnings the environment collected. Qt Test runs
// init() and cleanup() around each test function and each data row, but not around the cases a
// test loops over, so those loops call build() themselves.
class StateArrayControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registers the name under which Qt can store a std::string signal argument, which it
        // needs when such a signal is queued or recorded.
        qRegisterMetaType<std::string>("std::string");
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init()
    {
        env->reset();
        QVERIFY(folder.isValid());
        window = std::make_unique<MainWindow>();
        device = std::make_unique<CallLoggingDevice>();
        // The range is -500 to 500 with the milli prefix, so -0.5 to 0.5 V. Tests depend on these
        // limits: 0.5 V is sent to the device, while 0.6 V is refused before Start.
        device->setVcVoltageRanges({RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V")});
    }
    void cleanup()
    {
        // The controller goes first, because it was given plain pointers to the window and the
        // device and removes its dock from the window when it is destroyed.
        controller.reset();
        window.reset();
        device.reset();
    }

    void aDeviceWithoutStateArrayGetsNoDock()
    {
        // The answer has to be set before build(), since the controller asks this question while
        // it is being constructed. The controller stays usable after the refusal: it returns a
        // null dock and an array without states.
        device->answer("hasStateArray", ErrorFeatureNotImplemented);
        build();
        QVERIFY(controller->getDockWidget() == nullptr);
        QVERIFY(window->getDockWidgets().isEmpty());
        QCOMPARE(callTexts(*device), QStringList{"hasStateArray()"});
        QVERIFY(controller->getStateArray().states.empty());
    }

    void theDockStartsWithOneDefaultState()
    {
        build();
        StateArrayDockWidget* dock = controller->getDockWidget();
        QVERIFY(dock != nullptr);
        QCOMPARE(window->getDockWidgets().size(), 1);
        QVERIFY(window->getDockWidgets().front() == dock);
        QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QVERIFY(sameArray(controller->getStateArray(), arrayOf({YAML::State()})));
        QCOMPARE(child<QSpinBox>(dock, "numberOfStatesSpinBox")->value(), 1);
        // State indexes start at 0, so the highest index is the number of states less one: 0 for a
        // single state.
        QCOMPARE(child<QSpinBox>(dock, "currentStateSpinBox")->maximum(), 0);
        // A range of ±500 mV allows ±0.5 V.
        auto* voltage = child<QDoubleSpinBox>(dock, "voltageSpinBox");
        QCOMPARE(voltage->minimum(), -0.5);
        QCOMPARE(voltage->maximum(), 0.5);
        QCOMPARE(callTexts(*device), QStringList{"hasStateArray()"});

        // The controller takes its dock with it.
        QPointer<StateArrayDockWidget> watched(dock);
        // The window is still alive here, so the dock can only have gone with the controller and
        // not with its parent. QPointer turns null when the object it watches is destroyed.
        controller.reset();
        QVERIFY(watched.isNull());
        QVERIFY(window->getDockWidgets().isEmpty());
    }

    void editsWriteIntoTheStateShown()
    {
        build();
        load(numberedArray(3));
        StateArrayDockWidget* dock = controller->getDockWidget();
        // The state box has to move first, because the edits that follow go to the state shown.
        type(child<QSpinBox>(dock, "currentStateSpinBox"), "1");
        type(child<QDoubleSpinBox>(dock, "voltageSpinBox"), "-0.3");
        type(child<QDoubleSpinBox>(dock, "timeoutSpinBox"), "1.25");
        type(child<QSpinBox>(dock, "timeoutStateSpinBox"), "2");
        // The new lower level of 100 is entered while the upper level is still 1. Both typed
        // values are expected in the end, so the dock must not tie one box to the other during
        // editing.
        type(child<QDoubleSpinBox>(dock, "minTrigLevelSpinBox"), "100");
        type(child<QDoubleSpinBox>(dock, "maxTrigLevelSpinBox"), "200");
        type(child<QSpinBox>(dock, "triggerStateSpinBox"), "0");
        child<QCheckBox>(dock, "timeoutActiveCheckBox")->click();
        child<QCheckBox>(dock, "triggerActiveCheckBox")->click();
        child<QCheckBox>(dock, "deltaCheckBox")->click();
        // The trigger type changes after the levels were typed. The levels must stay 100 and 200
        // as numbers; switching the type does not convert them.
        child<QComboBox>(dock, "triggerTypeComboBox")->setCurrentIndex(1);
        type(child<QSpinBox>(dock, "initialStateSpinBox"), "2");
        type(child<QDoubleSpinBox>(dock, "reactionTimeSpinBox"), "7.5");

        YAML::StateArray expected = numberedArray(3, 2);
        expected.reactionTimeUs = 7.5;
        YAML::State& edited = expected.states[1];
        // The values follow the order of the fields: time-out switch, time-out, time-out state,
        // trigger switch, delta, lower level, upper level, trigger state, trigger type, voltage.
        edited = {true, 1.25, 2, true, true, 100.0, 200.0, 0, 1, -0.3};
        QVERIFY(sameArray(controller->getStateArray(), expected));
        // Nothing but the question asked when the dock was built.
        QCOMPARE(callTexts(*device), QStringList{"hasStateArray()"});
    }

    // Moving the state box shows the chosen state; filling the editor
    // changes nothing, also between current and conductance triggers.
    void movingTheStateBoxShowsThatState()
    {
        build();
        YAML::StateArray array = numberedArray(3);
        // State 2 gets the other trigger type and an active time-out, so that moving to it or away
        // from it has to change those widgets.
        array.states[2] = makeState(0.25, 1, 40.0, 80.0, 1, 0);
        array.states[2].activeTimeout = true;
        load(array);
        StateArrayDockWidget* dock = controller->getDockWidget();
        QSignalSpy typeChanges(dock, &StateArrayDockWidget::sigTriggerTypeChanged);
        QSignalSpy voltageChanges(dock, &StateArrayDockWidget::sigvoltageSpinbox);
        auto* current = child<QSpinBox>(dock, "currentStateSpinBox");
        // The order 2, 1, 2, 0 crosses between the trigger types in both directions, as states 0
        // and 1 have type 0 and state 2 has type 1.
        for (int index : {2, 1, 2, 0}) {
            current->setValue(index);
            const YAML::State& shown = array.states[static_cast<std::size_t>(index)];
            QCOMPARE(child<QDoubleSpinBox>(dock, "voltageSpinBox")->value(), shown.voltage);
            QCOMPARE(
                child<QComboBox>(dock, "triggerTypeComboBox")->currentIndex(), shown.triggerType);
            QCOMPARE(child<QSpinBox>(dock, "timeoutStateSpinBox")->value(), shown.timeoutState);
            QCOMPARE(
                child<QCheckBox>(dock, "timeoutActiveCheckBox")->isChecked(), shown.activeTimeout);
        }
        // Filling the editor must not look like an edit. If it sent these signals, values could be
        // written into a state while the widgets still held some of the previous one.
        QCOMPARE(typeChanges.count(), 0);
        QCOMPARE(voltageChanges.count(), 0);
        QVERIFY(sameArray(controller->getStateArray(), array));
    }

    // Targets inside the states stay as they are when states move. Deleting state 0 of 3 leaves
    // the former states 1 and 2, whose targets are still 2 and 0, although only the indexes 0 and
    // 1 remain. An index that names no state changes nothing, and the last remaining state cannot
    // be deleted. An insertion shows the new state, at the given index plus one; a deletion shows
    // state 0.
    void insertingAndDeletingNeverRenumbers()
    {
        struct Case {
            const char* label;
            int states;
            bool insert;
            int index;
            // The states of numberedArray(states) left, in order; -1 stands
            // for a new default state.
            std::vector<int> result;
            // The state the dock shows afterwards.
            int shown;
        };
        // clang-format off
        const Case cases[] = {
            {"insert after state 0 of 3",   3, true,   0, {0, -1, 1, 2}, 1},
            {"insert after the last state", 3, true,   2, {0, 1, 2, -1}, 3},
            {"insert after a missing state", 3, true,  3, {0, 1, 2},     0},
            {"insert after state -1",       3, true,  -1, {0, 1, 2},     0},
            {"delete state 0 of 3",         3, false,  0, {1, 2},        0},
            {"delete the last state",       3, false,  2, {0, 1},        0},
            {"delete the only state",       1, false,  0, {0},           0},
            {"delete a missing state",      3, false,  5, {0, 1, 2},     0},
        };
        // clang-format on
        for (const Case& c : cases) {
            // Each case starts from a new controller and dock, so the state shown by the previous
            // case has no influence.
            build();
            const YAML::StateArray before = numberedArray(c.states);
            load(before);
            StateArrayDockWidget* dock = controller->getDockWidget();
            if (c.insert) {
                // The signals are emitted directly, which lets the cases pass indexes such as -1
                // and 5 that name no state.
                emit dock->sigInsertStateAfter(c.index);
            } else {
                emit dock->sigDeleteButtonPressed(c.index);
            }
            YAML::StateArray expected = before;
            expected.states.clear();
            for (int k : c.result) {
                expected.states.push_back(
                    k < 0 ? YAML::State() : before.states[static_cast<std::size_t>(k)]);
            }
            QVERIFY2(sameArray(controller->getStateArray(), expected), c.label);
            const int count = static_cast<int>(c.result.size());
            QCOMPARE(child<QSpinBox>(dock, "numberOfStatesSpinBox")->value(), count);
            QCOMPARE(child<QSpinBox>(dock, "triggerStateSpinBox")->maximum(), count - 1);
            QCOMPARE(child<QSpinBox>(dock, "currentStateSpinBox")->value(), c.shown);
            // Later edits go to the state shown.
            child<QCheckBox>(dock, "deltaCheckBox")->click();
            // The click toggles the box, so the flag must now differ from the expected array at
            // exactly the index shown. This catches a dock that shows one state but edits another.
            QVERIFY2(controller->getStateArray().states[static_cast<std::size_t>(c.shown)].delta
                    != expected.states[static_cast<std::size_t>(c.shown)].delta,
                c.label);
        }
    }

    // The initial state and the reaction time the dock shows are the ones
    // the array holds, also when the box can show a value only clamped to
    // its range, and they are what Start sends. A state's own indexes are
    // not renumbered.
    void theArrayHoldsTheInitialStateAndReactionTimeTheDockShows()
    {
        build();
        // The initial state and both targets of state 0 point to the last state, index 4. After
        // one deletion that index no longer exists, and the two kinds of reference are treated
        // differently: the initial state follows its box down to 3, while the targets keep 4.
        YAML::StateArray array = numberedArray(5, 4);
        array.states[0].timeoutState = 4;
        array.states[0].triggerState = 4;
        load(array);
        StateArrayDockWidget* dock = controller->getDockWidget();
        emit dock->sigDeleteButtonPressed(1);
        YAML::StateArray expected = array;
        expected.states.erase(expected.states.begin() + 1);
        // State 4 is gone: the box shows the last state, and so does the array.
        expected.initialState = 3;
        QVERIFY(sameArray(controller->getStateArray(), expected));
        QCOMPARE(child<QSpinBox>(dock, "initialStateSpinBox")->value(), 3);
        // Shown clamped; Start names the state and the field.
        QCOMPARE(child<QSpinBox>(dock, "timeoutStateSpinBox")->value(), 3);

        // A file's reaction time beyond the box, whatever the box showed.
        for (double shownBefore : {2.5, 100.0}) {
            YAML::StateArray shown = numberedArray(2);
            shown.reactionTimeUs = shownBefore;
            load(shown);
            // Both values are out of reach of the dock: initial state 5 in an array of two becomes
            // 1, and 250 us becomes 100 us.
            YAML::StateArray slow = numberedArray(2, 5);
            slow.reactionTimeUs = 250.0;
            YAML::StateArray held = slow;
            held.initialState = 1;
            held.reactionTimeUs = 100.0;
            load(slow, held);
            QCOMPARE(child<QDoubleSpinBox>(dock, "reactionTimeSpinBox")->value(), 100.0);
            QCOMPARE(child<QSpinBox>(dock, "initialStateSpinBox")->value(), 1);
            // Clearing the log drops the question asked during build(), so the first entry left is
            // the first call Start makes.
            device->clearCalls();
            child<QPushButton>(dock, "startButton")->click();
            QVERIFY(!callTexts(*device).isEmpty());
            QCOMPARE(
                callTexts(*device).front(), QString("setStateArrayStructure(2, 1, {100, 3, s})"));
        }
        // Limiting the values while loading is silent, and Start accepts the limited values.
        QVERIFY(env->warnings.empty());
    }

    void loadingReplacesTheArrayOnlyWhenTheFileHasStates()
    {
        build();
        load(numberedArray(5, 3));
        StateArrayDockWidget* dock = controller->getDockWidget();
        QCOMPARE(child<QSpinBox>(dock, "initialStateSpinBox")->value(), 3);
        QCOMPARE(child<QSpinBox>(dock, "numberOfStatesSpinBox")->value(), 5);
        QCOMPARE(child<QDoubleSpinBox>(dock, "reactionTimeSpinBox")->value(), 2.5);
        QVERIFY(sameArray(controller->getStateArray(), numberedArray(5, 3)));
        QVERIFY(env->warnings.empty());

        // Nothing that brings no state changes anything: a missing file (the
        // library prints "No file found"), a file without states, a file
        // that does not decode (reported with the reason).
        writeText("empty.yaml", "initialState: 0\nreactionTimeUs: 1\nstates: []\n");
        // Here the list does have an entry, but a plain number where a map of fields is needed, so
        // decoding fails.
        writeText("bad.yaml", "initialState: 0\nreactionTimeUs: 1\nstates: [1]\n");
        for (const char* name : {"missing.yaml", "empty.yaml", "bad.yaml"}) {
            emit dock->sigOpenButtonPressed(path(name));
            QVERIFY2(sameArray(controller->getStateArray(), numberedArray(5, 3)), name);
            QCOMPARE(child<QSpinBox>(dock, "numberOfStatesSpinBox")->value(), 5);
        }
        // Three attempts give a single warning: a missing file and a file without states are
        // passed over without one, and only the file that cannot be decoded is reported.
        QCOMPARE(env->warnings.size(), std::size_t(1));
        const QString text = env->warnings.front().text;
        QVERIFY2(text.startsWith("The state array was not loaded:\nCannot load state-array file \""
                     + QDir::toNativeSeparators(QString::fromStdString(path("bad.yaml")))),
            qPrintable(text));
        // The position can be counted in the text written above: "states: [" takes nine characters
        // of the third line, so the 1 stands in column 10.
        QVERIFY2(text.contains("line 3, column 10: state 0 must be a map"), qPrintable(text));
        // Nothing but the question asked when the dock was built.
        QCOMPARE(callTexts(*device), QStringList{"hasStateArray()"});
    }

    void savingWritesTheArrayOrReportsWhy()
    {
        build();
        load(numberedArray(3, 1));
        StateArrayDockWidget* dock = controller->getDockWidget();
        // The name has no extension, and the file is read back under the same name, so saving must
        // not add one.
        const std::string file = path("saved");
        emit dock->sigSaveAsButtonPressed(file);
        QVERIFY(env->warnings.empty());
        StateArrayFileStatus status;
        QVERIFY(sameArray(loadStateArrayFile(file, &status), numberedArray(3, 1)));

        // As on a full disk: reported, and the previous file stays.
        QFile saved(QString::fromStdString(file));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        saved.close();
        // A fourth state makes the array differ from the file already saved. If the failing save
        // replaced or shortened that file, the comparison of its bytes at the end would show it.
        emit dock->sigInsertStateAfter(2);
        {
            // The limit is too small for the four states, so writing fails partway. The inner
            // block keeps it in force for this one save only.
            tavu_test::FileSizeLimit limit(64);
            QVERIFY(limit.ok);
            emit dock->sigSaveAsButtonPressed(file);
        }
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY2(env->warnings.front().text.startsWith(
                     "The state array was not saved:\nCannot save state-array file \""
                     + QDir::toNativeSeparators(QString::fromStdString(file)) + "\": "),
            qPrintable(env->warnings.front().text));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Comparing the bytes, and not just that the file exists, also catches a file that was
        // emptied before the write failed.
        QCOMPARE(saved.readAll(), before);
    }

    void startSendsTheStructureTheStatesThenStarts_data()
    {
        QTest::addColumn<double>("voltage");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("window");
        // For a conductance trigger the levels are multiplied by the voltage of the state, because
        // the device is given currents: 0.5 times 100 and 200 gives 50 and 100. A current trigger
        // sends its levels unchanged, whatever the voltage.
        QTest::newRow("conductance at 0.5 V") << 0.5 << 1 << "{50, 1, A}, {100, 1, A}";
        // The smaller product is the lower limit.
        QTest::newRow("conductance at -0.5 V") << -0.5 << 1 << "{-100, 1, A}, {-50, 1, A}";
        QTest::newRow("current at -0.5 V") << -0.5 << 0 << "{100, 1, A}, {200, 1, A}";
    }
    void startSendsTheStructureTheStatesThenStarts()
    {
        QFETCH(double, voltage);
        QFETCH(int, type);
        // This local text hides the member of the same name for the rest of the function. build()
        // still uses the main window.
        QFETCH(QString, window);
        build();
        YAML::StateArray array;
        array.initialState = 1;
        array.reactionTimeUs = 12.5;
        array.states.push_back(makeState(voltage, type, 100.0, 200.0, 1, 0));
        // The second state has both switches and the delta flag on, and its two targets differ, so
        // arguments passed in the wrong order show up in the log.
        array.states.push_back({true, 0.125, 0, true, true, -3.5, 4.5, 1, 0, -0.0625});
        array.states[0].activeTrigger = true;
        load(array);
        device->clearCalls();
        child<QPushButton>(controller->getDockWidget(), "startButton")->click();
        // The order is fixed: the structure with the number of states and the initial state, then
        // each state by rising index, then the start. The time-out of state 0 is sent as 0
        // although it is switched off. The last three arguments of a state are its trigger state,
        // trigger switch and delta flag.
        QCOMPARE(callTexts(*device),
            (QStringList{"setStateArrayStructure(2, 1, {12.5, 3, s})",
                "setStateArrayState(0, {" + QString::number(voltage)
                    + ", 5, V}, false, {0, 5, s}, 1, " + window + ", 0, true, false)",
                "setStateArrayState(1, {-0.0625, 5, V}, true, {0.125, 5, s}, 0, {-3.5, 1, A}, "
                "{4.5, 1, A}, 1, true, true)",
                "startStateArray()"}));
        QVERIFY(env->warnings.empty());
        // The array survives starting.
        QVERIFY(sameArray(controller->getStateArray(), array));
    }

    void aStructureTheDeviceRefusesIsReported()
    {
        build();
        load(numberedArray(4));
        device->clearCalls();
        device->answer("setStateArrayStructure", ErrorValueOutOfRange);
        child<QPushButton>(controller->getDockWidget(), "startButton")->click();
        // The log holds this one call: after a refused structure neither the states nor the start
        // are sent.
        QCOMPARE(callTexts(*device), QStringList{"setStateArrayStructure(4, 0, {2.5, 3, s})"});
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY2(env->warnings.front().text.startsWith("Value out of range for the device"),
            qPrintable(env->warnings.front().text));
    }

    // An array with an index or a value out of bounds is refused before
    // anything is sent, with the state and the field named.
    void startRefusesWhatTheDeviceMustNotGet()
    {
        // The two values are handed to each change as arguments, because a lambda can only become
        // a plain function pointer if it captures nothing.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        struct Case {
            const char* label;
            void (*change)(YAML::StateArray&, double, double);
            const char* problem;
        };
        // Each case spoils one field of an otherwise valid array of three, so the warning can name
        // only that state and field.
        const Case cases[] = {
            {"time-out state beyond the last",
                [](YAML::StateArray& a, double, double) { a.states[1].timeoutState = 3; },
                "State 1: the time-out state (3) is not a state of the array (0 to 2)."},
            {"negative trigger state",
                [](YAML::StateArray& a, double, double) { a.states[2].triggerState = -1; },
                "State 2: the trigger state (-1) is not a state of the array (0 to 2)."},
            {"negative time-out",
                [](YAML::StateArray& a, double, double) { a.states[0].timeout = -1; },
                "State 0: the time-out (-1 s) must be a finite number, not below 0."},
            {"infinite time-out",
                [](YAML::StateArray& a, double, double i) { a.states[0].timeout = i; },
                "State 0: the time-out (inf s) must be a finite number, not below 0."},
            {"voltage beyond the range",
                [](YAML::StateArray& a, double, double) { a.states[1].voltage = 0.6; },
                "State 1: the voltage (0.6 V) must be a number from -0.5 to 0.5 V."},
            {"voltage not a number",
                [](YAML::StateArray& a, double n, double) { a.states[1].voltage = n; },
                "State 1: the voltage (nan V) must be a number from -0.5 to 0.5 V."},
            {"lower level beyond the dock",
                [](YAML::StateArray& a, double, double) { a.states[2].minTrigLevel = -2e6; },
                "State 2: the minimum trigger level (-2000000) must be a number from -1000000 to "
                "1000000."},
            {"upper level not a number",
                [](YAML::StateArray& a, double n, double) { a.states[2].maxTrigLevel = n; },
                "State 2: the maximum trigger level (nan) must be a number from -1000000 to "
                "1000000."},
        };
        for (const Case& c : cases) {
            build();
            YAML::StateArray array = numberedArray(3);
            c.change(array, nan, inf);
            // Loading accepts these values; they are refused only at Start. load() also checks
            // that the controller holds them unchanged, even where the dock's box cannot show
            // them.
            load(array);
            device->clearCalls();
            // The cases share one run of init(), so the warnings of the previous case have to be
            // removed by hand.
            env->warnings.clear();
            child<QPushButton>(controller->getDockWidget(), "startButton")->click();
            QVERIFY2(callTexts(*device).isEmpty(), c.label);
            QCOMPARE(env->warnings.size(), std::size_t(1));
            QCOMPARE(env->warnings.front().text,
                QString("The state array was not started:\n") + c.problem);
        }
    }

    // The dock hands the array only an initial state and a reaction time it
    // can show; an array from elsewhere is still checked before it starts.
    void arrayWideValuesOutOfBoundsAreNamed()
    {
        // startProblem() is called directly, because the dock would limit these values before
        // Start could see them. NaN needs its own case: it compares false with both ends of a
        // range, so a check that looks only for "too small" or "too large" would let it pass.
        struct Case {
            int initialState;
            double reactionTimeUs;
            const char* problem;
        };
        // clang-format off
        const Case cases[] = {
            {3,  2.5,   "The initial state (3) is not a state of the array (0 to 2)."},
            {-1, 2.5,   "The initial state (-1) is not a state of the array (0 to 2)."},
            {0,  250.0, "The reaction time (250 us) must be a number from 0 to 100 us."},
            {0,  -0.5,  "The reaction time (-0.5 us) must be a number from 0 to 100 us."},
            {0,  std::numeric_limits<double>::quiet_NaN(),
                        "The reaction time (nan us) must be a number from 0 to 100 us."},
            {2,  100.0, ""},
        };
        // clang-format on
        for (const Case& c : cases) {
            YAML::StateArray array = numberedArray(3, c.initialState);
            array.reactionTimeUs = c.reactionTimeUs;
            QCOMPARE(StateArrayProgrammer::startProblem(array, StateArrayProgrammer::Limits()),
                QString(c.problem));
        }
    }

    void stopAndChannelSwitchesGoStraightToTheDevice()
    {
        build();
        load(numberedArray(2));
        device->clearCalls();
        // The device has no fourth channel.
        device->answerCall("setStateArrayEnabled", 1, ErrorValueOutOfRange);
        StateArrayDockWidget* dock = controller->getDockWidget();
        child<QCheckBox>(dock, "channelCheckBox0")->click();
        child<QCheckBox>(dock, "channelCheckBox3")->click();
        // The second click on the same box switches the channel off again, which is why the last
        // argument turns to false.
        child<QCheckBox>(dock, "channelCheckBox0")->click();
        child<QPushButton>(dock, "stopButton")->click();
        QCOMPARE(callTexts(*device),
            (QStringList{"setStateArrayEnabled(0, true)", "setStateArrayEnabled(3, true)",
                "setStateArrayEnabled(0, false)", "stopProtocol()"}));
        // Switching channels and stopping leave the array as it was loaded.
        QVERIFY(sameArray(controller->getStateArray(), numberedArray(2)));
        QVERIFY(env->warnings.empty());
    }

private:
    static YAML::StateArray arrayOf(std::vector<YAML::State> states)
    {
        YAML::StateArray array;
        array.states = std::move(states);
        return array;
    }

    // The old controller is destroyed before the new one is made; a plain assignment would
    // construct the new one first, and for a moment two docks would be in the window. The log is
    // cleared between the two steps, so it starts with the question the new controller asks.
    // Answers set on the device must be given before this call if they concern that question.
    void build()
    {
        controller.reset();
        device->clearCalls();
        controller = std::make_unique<StateArrayController>(device.get(), window.get());
    }

    std::string path(const char* name) const
    {
        return folder.filePath(QString::fromLatin1(name)).toStdString();
    }

    void writeText(const char* name, const QByteArray& text)
    {
        QFile file(QString::fromStdString(path(name)));
        // A failing check in a helper leaves only the helper. The test is marked as failed but
        // continues in its caller.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }

    // Opens array through the dock, as the user would.
    void load(const YAML::StateArray& array) { load(array, array); }

    // Opens a file of array; the controller then holds held.
    void load(const YAML::StateArray& array, const YAML::StateArray& held)
    {
        // The array goes the whole way through text, file, open dialog and decoding. fileToOpen
        // has to be set before the click, as it is the file the environment chooses in the dialog.
        // build() must have produced a dock before this.
        writeText("array.yaml", QByteArray::fromStdString(formatStateArray(array)));
        env->fileToOpen = QString::fromStdString(path("array.yaml"));
        child<QPushButton>(controller->getDockWidget(), "openButton")->click();
        QVERIFY(sameArray(controller->getStateArray(), held));
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    // One folder serves the whole run and is not emptied between tests, so a name meant to be
    // missing, such as missing.yaml, must not be written by another test.
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<CallLoggingDevice> device;
    std::unique_ptr<StateArrayController> controller;
};

QTEST_MAIN(StateArrayControllerTest)
#include "StateArrayControllerTest.moc"
