// The state-array dock: its widgets, its twenty signals and what emits them,
// what the setters report back, and the file dialogs.
#include "view/StateArrayDockWidget.h"
#include "support/GuiTestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

// Lets a QVariant hold a std::string and makes qMetaTypeId<std::string>() compile; SignalLog needs
// both to read recorded arguments back.
Q_DECLARE_METATYPE(std::string)

namespace {

// Names in the order in which the dock declares them. widgetsAndSignals() compares the whole list,
// so a signal added, renamed or moved in the dock has to be changed here too.
const QStringList SignalNames = {"sigActiveTimeoutCheckbox", "sigDeltaTriggerCheckbox",
    "sigActiveTriggerCheckbox", "sigStateChanged", "sigMaxTrigLeveDoubleSpinbox",
    "sigMinTrigLevelDoubleSpinbox", "sigvoltageSpinbox", "sigTimeoutStateSpinboxChanged",
    "sigTimeoutDoubleSpinboxChanged", "sigOpenButtonPressed", "sigSaveAsButtonPressed",
    "sigDeleteButtonPressed", "sigInsertStateAfter", "sigInitialStateChanged",
    "sigReactionTimeChanged", "sigStartButtonPressed", "sigStopButtonPressed",
    "sigTriggerTypeChanged", "sigStateArrayCheckBoxClicked", "sigTriggerStateCheckBoxClicked"};

// Every signal of the dock, recorded as "name(arguments)".
class SignalLog : public QObject {
public:
    // Attaches one spy to each signal found in the dock's meta-object, so a new signal is recorded
    // without a change here. Recording starts with construction: what the dock emitted before is
    // absent, which is why tests place the log after the set-up they don't want to see.
    explicit SignalLog(StateArrayDockWidget* dock)
    {
        const QMetaObject* meta = dock->metaObject();
        // Starting at methodOffset() leaves out the inherited methods, such as the signals of
        // QDockWidget and QObject.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) {
                continue;
            }
            // The "2" is the code that the SIGNAL() macro puts before a signature, and QSignalSpy
            // expects it in a signal given as text. The joined byte array is a temporary, but it
            // lives until the spy has been constructed.
            auto spy
                = std::make_unique<QSignalSpy>(dock, ("2" + method.methodSignature()).constData());
            spies.push_back({QString::fromLatin1(method.name()), std::move(spy)});
        }
    }

    // "name(a, b)" for every emission, grouped by signal in the order of
    // their declaration.
    QStringList entries() const
    {
        // Because the outer loop goes over the signals, the list keeps the order in time only
        // among emissions of the same signal. Which of two different signals came first cannot be
        // read from it.
        QStringList all;
        for (const auto& entry : spies) {
            for (const QList<QVariant>& arguments : *entry.spy) {
                QStringList texts;
                for (const QVariant& argument : arguments) {
                    // A std::string is unpacked by hand, since QVariant::toString() has no
                    // built-in conversion for it. The other arguments go through toString(), which
                    // writes true as "true" and 40.0 as "40"; the expected texts of the tests
                    // follow that form.
                    texts << (argument.userType() == qMetaTypeId<std::string>()
                            ? QString::fromStdString(argument.value<std::string>())
                            : argument.toString());
                }
                // A signal without arguments joins an empty list, which gives
                // "sigStartButtonPressed()".
                all << entry.name + "(" + texts.join(", ") + ")";
            }
        }
        return all;
    }

    // Drops the recorded emissions but leaves the spies connected, so one log can serve several
    // steps.
    void clear()
    {
        for (auto& entry : spies) {
            entry.spy->clear();
        }
    }

private:
    // The spy sits behind a pointer because a QObject can be neither copied nor moved, while the
    // vector moves its entries as it grows.
    struct Entry {
        QString name;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Entry> spies;
};

// Looks a widget up by object name and type. A wrong type counts as not found, and qFatal() then
// ends the whole test program, so callers use the result without a null check.
template <typename T> T* child(const StateArrayDockWidget& dock, const char* name)
{
    T* widget = dock.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("no widget %s", name);
    }
    return widget;
}

// Types text into a box and ends the editing with Enter.
void type(QAbstractSpinBox* box, const QString& text)
{
    // With the old text selected, the first key replaces it; otherwise the new characters would be
    // added to the old number.
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

// A state whose trigger type, 1, is the "Conductance(pS)" entry of the combo box. The voltage of
// -0.0625 needs all four decimals of its box and a lower limit below the initial 0, so a test that
// reads it back calls setVoltageLimits() first. Likewise the index range must reach 2 for the
// time-out state.
YAML::State conductanceState()
{
    YAML::State state;
    state.activeTimeout = true;
    state.timeout = 1.5;
    state.timeoutState = 2;
    state.activeTrigger = true;
    state.delta = true;
    state.minTrigLevel = -20.5;
    state.maxTrigLevel = 300.0;
    state.triggerState = 1;
    state.triggerType = 1;
    state.voltage = -0.0625;
    return state;
}

} // namespace

// QtTest runs each private slot as a test of its own, with initTestCase() once before all of them
// and init() before each. Every test builds its own dock, so only env is shared between them.
class StateArrayDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy looks up parameter types by name, so the name must be registered before the
        // first SignalLog is built.
        qRegisterMetaType<std::string>("std::string");
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    // fileDialogs() expects exactly one recorded dialog of each kind, so no test may see what
    // another left in the environment.
    void init() { env->reset(); }

    void widgetsAndSignals()
    {
        StateArrayDockWidget dock;
        QCOMPARE(dock.windowTitle(), QString("State Array"));
        QCOMPARE(dock.objectName(), QString("stateArrayDockWidget"));
        QCOMPARE(dock.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(dock.widget()->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

        // Limits and decimals as they are before any setter runs. The voltage range is only the
        // starting one: setVoltageLimits() replaces it, which is how negative voltages become
        // possible.
        struct Range {
            const char* box;
            double minimum;
            double maximum;
            int decimals;
        };
        // clang-format off
        const Range ranges[] = {
            {"reactionTimeSpinBox",  0.0,       100.0,     1},
            {"timeoutSpinBox",       0.0,       99.99,     4},
            {"voltageSpinBox",       0.0,       99.99,     4},
            {"minTrigLevelSpinBox", -1000000.0, 1000000.0, 1},
            {"maxTrigLevelSpinBox", -1000000.0, 1000000.0, 1},
        };
        // clang-format on
        for (const Range& r : ranges) {
            auto* box = child<QDoubleSpinBox>(dock, r.box);
            QCOMPARE(box->minimum(), r.minimum);
            QCOMPARE(box->maximum(), r.maximum);
            QCOMPARE(box->decimals(), r.decimals);
        }
        auto* types = child<QComboBox>(dock, "triggerTypeComboBox");
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(0), QString("Current(pA)"));
        QCOMPARE(types->itemText(1), QString("Conductance(pS)"));
        for (int k = 0; k < 4; ++k) {
            // Object names count from 0 and labels from 1: channelCheckBox0 reads "ch 1". The
            // signal carries the number counted from 0, so a click on channelCheckBox2 reports 2.
            auto* box = child<QCheckBox>(dock, qPrintable(QString("channelCheckBox%1").arg(k)));
            QCOMPARE(box->text(), QString("ch %1").arg(k + 1));
            QVERIFY(!box->isChecked());
        }
        QStringList buttons;
        for (const char* name : {"deleteButton", "insertButton", "openButton", "saveAsButton",
                 "startButton", "stopButton"}) {
            buttons << child<QPushButton>(dock, name)->text();
        }
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(buttons,
            (QStringList{
                "Delete state", "Insert state after", "Open", "Save As", "Start", "Stop"}));

        // Collects the names with the same scan as SignalLog, so this comparison also fixes the
        // order in which entries() groups its texts.
        QStringList declared;
        const QMetaObject* meta = dock.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                declared << QString::fromLatin1(meta->method(i).name());
            }
        }
        QCOMPARE(declared, SignalNames);
    }

    // Each field emits its own signal with the index of the state shown.
    void userEditsCarryTheCurrentState()
    {
        StateArrayDockWidget dock;
        // The ranges come first: showing state 3 and typing the states 4 and 5 need boxes that
        // reach that far, and -0.25 needs a voltage minimum below 0.
        dock.setIndexRanges(0, 5);
        dock.setVoltageLimits(-0.5, 0.5);
        dock.showState(YAML::State(), 3);
        SignalLog log(&dock);

        type(child<QDoubleSpinBox>(dock, "voltageSpinBox"), "-0.25");
        type(child<QDoubleSpinBox>(dock, "timeoutSpinBox"), "2.5");
        type(child<QSpinBox>(dock, "timeoutStateSpinBox"), "4");
        type(child<QDoubleSpinBox>(dock, "minTrigLevelSpinBox"), "-12.5");
        type(child<QDoubleSpinBox>(dock, "maxTrigLevelSpinBox"), "40");
        type(child<QSpinBox>(dock, "triggerStateSpinBox"), "5");
        child<QCheckBox>(dock, "timeoutActiveCheckBox")->click();
        child<QCheckBox>(dock, "triggerActiveCheckBox")->click();
        child<QCheckBox>(dock, "deltaCheckBox")->click();
        // Moves the selector from index 0 to 1. The signal carries the text of the entry, not its
        // index.
        child<QComboBox>(dock, "triggerTypeComboBox")->setCurrentIndex(1);
        child<QCheckBox>(dock, "channelCheckBox2")->click();
        type(child<QSpinBox>(dock, "initialStateSpinBox"), "2");
        type(child<QDoubleSpinBox>(dock, "reactionTimeSpinBox"), "12.5");
        // Typing into the delete and insert boxes reports nothing by itself. The number goes out
        // with the click on the button beside it, here 1 for the deletion and 4 for the insertion.
        type(child<QSpinBox>(dock, "deleteSpinBox"), "1");
        child<QPushButton>(dock, "deleteButton")->click();
        type(child<QSpinBox>(dock, "insertAfterSpinBox"), "4");
        child<QPushButton>(dock, "insertButton")->click();
        child<QPushButton>(dock, "startButton")->click();
        child<QPushButton>(dock, "stopButton")->click();
        // Done last, so that all the edits above are made while state 3 is shown and carry that
        // index.
        type(child<QSpinBox>(dock, "currentStateSpinBox"), "1");

        // The order is that of SignalNames, not of the edits: the voltage, typed first, is
        // seventh. Each field appears once although "-0.25" takes five key clicks, so a signal for
        // every intermediate number would fail here.
        QCOMPARE(log.entries(),
            (QStringList{"sigActiveTimeoutCheckbox(true, 3)", "sigDeltaTriggerCheckbox(true, 3)",
                "sigActiveTriggerCheckbox(true, 3)", "sigStateChanged(1)",
                "sigMaxTrigLeveDoubleSpinbox(40, 3)", "sigMinTrigLevelDoubleSpinbox(-12.5, 3)",
                "sigvoltageSpinbox(-0.25, 3)", "sigTimeoutStateSpinboxChanged(4, 3)",
                "sigTimeoutDoubleSpinboxChanged(2.5, 3)", "sigDeleteButtonPressed(1)",
                "sigInsertStateAfter(4)", "sigInitialStateChanged(2)",
                "sigReactionTimeChanged(12.5)", "sigStartButtonPressed()", "sigStopButtonPressed()",
                "sigTriggerTypeChanged(Conductance(pS), 3)",
                "sigStateArrayCheckBoxClicked(true, 2)", "sigTriggerStateCheckBoxClicked(5, 3)"}));
    }

    // The log is opened before the first showState(), so any signal let out while the boxes are
    // being filled would be caught.
    void showStateFillsTheEditorSilently()
    {
        StateArrayDockWidget dock;
        dock.setIndexRanges(0, 3);
        dock.setVoltageLimits(-1.0, 1.0);
        SignalLog log(&dock);
        dock.showState(conductanceState(), 2);
        QVERIFY(log.entries().isEmpty());
        QCOMPARE(child<QDoubleSpinBox>(dock, "voltageSpinBox")->value(), -0.0625);
        QCOMPARE(child<QDoubleSpinBox>(dock, "timeoutSpinBox")->value(), 1.5);
        QVERIFY(child<QCheckBox>(dock, "timeoutActiveCheckBox")->isChecked());
        QCOMPARE(child<QSpinBox>(dock, "timeoutStateSpinBox")->value(), 2);
        QVERIFY(child<QCheckBox>(dock, "triggerActiveCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>(dock, "deltaCheckBox")->isChecked());
        QCOMPARE(child<QDoubleSpinBox>(dock, "minTrigLevelSpinBox")->value(), -20.5);
        QCOMPARE(child<QDoubleSpinBox>(dock, "maxTrigLevelSpinBox")->value(), 300.0);
        QCOMPARE(child<QSpinBox>(dock, "triggerStateSpinBox")->value(), 1);
        QCOMPARE(child<QComboBox>(dock, "triggerTypeComboBox")->currentIndex(), 1);
        QCOMPARE(child<QSpinBox>(dock, "currentStateSpinBox")->value(), 2);
        // The number of states is shown but cannot be edited by the user; setNumberOfStates()
        // fills it.
        QVERIFY(!child<QSpinBox>(dock, "numberOfStatesSpinBox")->isEnabled());

        // From a conductance state to a current state and back: the selector
        // follows and nothing is emitted.
        dock.showState(YAML::State(), 0);
        QCOMPARE(child<QComboBox>(dock, "triggerTypeComboBox")->currentIndex(), 0);
        dock.showState(conductanceState(), 1);
        QCOMPARE(child<QComboBox>(dock, "triggerTypeComboBox")->currentIndex(), 1);
        QVERIFY(log.entries().isEmpty());
        // Later edits carry the state shown last.
        child<QCheckBox>(dock, "deltaCheckBox")->click();
        // The shown state had delta on, so the click turns it off and reports false. The index is
        // 1, from the last showState(), and not 2 or 0 from the earlier ones.
        QCOMPARE(log.entries(), QStringList{"sigDeltaTriggerCheckbox(false, 1)"});
    }

    // The array-wide values the controller gives are shown clamped to their
    // boxes' ranges, and what the box shows goes back: a change emits, and
    // so does a value the box could show only clamped, even when the box
    // showed the clamped value already. The other setters emit nothing.
    void settersReportWhatTheBoxesShow()
    {
        StateArrayDockWidget dock;
        dock.setIndexRanges(0, 5);
        dock.showState(conductanceState(), 0);
        auto* timeoutState = child<QSpinBox>(dock, "timeoutStateSpinBox");
        // Happens before the log is opened, so its signal is not recorded. The 4 lies above the
        // maximum of 1 set further down, which gives setIndexRanges() something to clamp there.
        timeoutState->setValue(4); // by the program: emits, as every value change does
        auto* initial = child<QSpinBox>(dock, "initialStateSpinBox");
        auto* reaction = child<QDoubleSpinBox>(dock, "reactionTimeSpinBox");
        SignalLog log(&dock);

        // One call of a setter, the value the box must show afterwards and the signals it must
        // emit. The steps run in order on one dock and build on each other: "the same" is only the
        // same because the step before left 3 in the box. With the range 0 to 5, a 7 changes 3 to
        // 5 and emits; the 9 after it leaves the box at 5 but emits again, because 9 could not be
        // shown.
        struct Step {
            const char* label;
            void (*set)(StateArrayDockWidget&);
            double shown;
            QStringList emitted;
        };
        // clang-format off
        const Step steps[] = {
            {"initial state, a change",        [](StateArrayDockWidget& d) { d.setInitialState(3); },     3,     {"sigInitialStateChanged(3)"}},
            {"initial state, the same",        [](StateArrayDockWidget& d) { d.setInitialState(3); },     3,     {}},
            {"initial state beyond",           [](StateArrayDockWidget& d) { d.setInitialState(7); },     5,     {"sigInitialStateChanged(5)"}},
            {"initial state beyond, again",    [](StateArrayDockWidget& d) { d.setInitialState(9); },     5,     {"sigInitialStateChanged(5)"}},
            {"initial state below",            [](StateArrayDockWidget& d) { d.setInitialState(-2); },    0,     {"sigInitialStateChanged(0)"}},
            {"reaction time, a change",        [](StateArrayDockWidget& d) { d.setReactionTime(12.5); },  12.5,  {"sigReactionTimeChanged(12.5)"}},
            {"reaction time, the same",        [](StateArrayDockWidget& d) { d.setReactionTime(12.5); },  12.5,  {}},
            {"reaction time beyond",           [](StateArrayDockWidget& d) { d.setReactionTime(250.0); }, 100.0, {"sigReactionTimeChanged(100)"}},
            {"reaction time beyond, again",    [](StateArrayDockWidget& d) { d.setReactionTime(250.0); }, 100.0, {"sigReactionTimeChanged(100)"}},
        };
        // clang-format on
        for (const Step& step : steps) {
            // Leaves only the emissions of this step in the log.
            log.clear();
            step.set(dock);
            // The label decides which box is read: a step for the reaction time must have a label
            // that starts with "reaction", and any other label is checked against the initial
            // state.
            const bool reactionStep = QByteArray(step.label).startsWith("reaction");
            const double shown
                = reactionStep ? reaction->value() : static_cast<double>(initial->value());
            // Exact comparison works because whole numbers and 12.5 have exact binary values. The
            // label names the failing step, and the next check prints the signals that were really
            // emitted.
            QVERIFY2(shown == step.shown, step.label);
            QVERIFY2(log.entries() == step.emitted, qPrintable(log.entries().join(", ")));
        }

        // The index ranges are set silently: a clamped time-out or trigger
        // state would be reported for the state shown before, which after a
        // deletion or an insertion is another state of the array, and would
        // overwrite that state's field. The controller shows a state and
        // sets the initial state right after.
        log.clear();
        // The time-out state goes from 4 to 1 without a signal. The initial state is already 0
        // after the step with -2, so the new range doesn't touch it.
        dock.setIndexRanges(0, 1);
        QCOMPARE(timeoutState->value(), 1);
        for (const char* name : {"initialStateSpinBox", "insertAfterSpinBox", "deleteSpinBox",
                 "currentStateSpinBox", "timeoutStateSpinBox", "triggerStateSpinBox"}) {
            QCOMPARE(child<QSpinBox>(dock, name)->maximum(), 1);
        }
        dock.setVoltageLimits(-0.5, 0.5);
        auto* voltage = child<QDoubleSpinBox>(dock, "voltageSpinBox");
        QCOMPARE(voltage->minimum(), -0.5);
        QCOMPARE(voltage->maximum(), 0.5);
        dock.setNumberOfStates(250);
        // 250 is shown as 99. Unlike the initial state and the reaction time, this clamped value
        // is not reported back.
        QCOMPARE(child<QSpinBox>(dock, "numberOfStatesSpinBox")->value(), 99);
        QVERIFY(log.entries().isEmpty());
    }

    // A number typed beyond a box's range is clamped when editing ends.
    void typedValuesAreClampedToTheirRanges()
    {
        StateArrayDockWidget dock;
        dock.setVoltageLimits(-0.5, 0.5);
        // A standard spin box refuses the key that would take the number out of its range, so
        // typing 250 would stop at 25. The boxes of the dock have to accept the whole number and
        // then go to the nearer limit: 250 becomes 100 and -3 becomes 0. The 42.5 shows that a
        // number within the range stays as typed.
        struct Case {
            const char* box;
            const char* typed;
            double value;
        };
        // clang-format off
        const Case cases[] = {
            {"reactionTimeSpinBox", "250",      100.0},
            {"reactionTimeSpinBox", "-3",       0.0},
            {"reactionTimeSpinBox", "42.5",     42.5},
            {"voltageSpinBox",      "-0.75",    -0.5},
            {"timeoutSpinBox",      "120",      99.99},
            {"maxTrigLevelSpinBox", "2000000",  1000000.0},
        };
        // clang-format on
        for (const Case& c : cases) {
            auto* box = child<QDoubleSpinBox>(dock, c.box);
            type(box, c.typed);
            QCOMPARE(box->value(), c.value);
        }
        SignalLog log(&dock);
        auto* reaction = child<QDoubleSpinBox>(dock, "reactionTimeSpinBox");
        // The box still holds 42.5 from the table, so this is a real change. One signal is
        // expected, and it carries the clamped 100, not the typed 250.
        type(reaction, "250");
        QCOMPARE(log.entries(), QStringList{"sigReactionTimeChanged(100)"});
        // Too many decimals are refused as in any spin box.
        type(reaction, "1.25");
        // With one decimal allowed the final 5 is not accepted, so the box holds 1.2; rounding
        // 1.25 at the end could give 1.3.
        QCOMPARE(reaction->value(), 1.2);
    }

    // The environment answers the dialogs in place of a user and records how they were opened.
    // With no file name set the answer counts as a cancel. The click returns after the dialog has
    // been answered, so the log can be read at once.
    void fileDialogs()
    {
        StateArrayDockWidget dock;
        SignalLog log(&dock);
        // Cancelled: nothing.
        child<QPushButton>(dock, "openButton")->click();
        child<QPushButton>(dock, "saveAsButton")->click();
        QVERIFY(log.entries().isEmpty());
        // The expected count is written as std::size_t because QCOMPARE wants the same type on
        // both sides.
        QCOMPARE(env->fileDialogs.size(), std::size_t(1));
        QCOMPARE(env->fileDialogs[0].caption, QString("Open File"));
        QCOMPARE(env->fileDialogs[0].folder, QString());
        QCOMPARE(env->fileDialogs[0].filter, QString("YAML files (*.yaml);;"));
        QCOMPARE(env->saveFileDialogs.size(), std::size_t(1));
        QCOMPARE(env->saveFileDialogs[0].caption, QString("Save File"));
        QCOMPARE(env->saveFileDialogs[0].filter, QString("YAML files (*.yaml);;"));

        // The accented letter checks that a path outside ASCII reaches the signal unchanged. The
        // relative name checks that a save path goes out as given, neither made absolute nor
        // extended with ".yaml".
        env->fileToOpen = QString::fromUtf8("/tmp/états/array.yaml");
        env->fileToSave = "relative/copy";
        child<QPushButton>(dock, "openButton")->click();
        child<QPushButton>(dock, "saveAsButton")->click();
        QCOMPARE(log.entries(),
            (QStringList{QString::fromUtf8("sigOpenButtonPressed(/tmp/états/array.yaml)"),
                "sigSaveAsButtonPressed(relative/copy)"}));
    }

private:
    // Created once in initTestCase() and kept for all tests; init() only resets it.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Builds the QApplication that widgets need, then runs the slots. The moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(StateArrayDockWidgetTest)
#include "StateArrayDockWidgetTest.moc"
