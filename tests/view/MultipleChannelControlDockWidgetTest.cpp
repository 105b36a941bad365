// The multiple-channel dock: which groups the device's features give, the
// exact button texts and the signal of each button, the zap duration in
// milliseconds from ranges of other prefixes, the "Expert" swap, and
// NoWheelSpinBox ignoring the wheel.
#include "view/MultipleChannelControlDockWidget.h"
#include "view/NoWheelSpinBox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

// Builds docks from different feature sets and checks them from outside, finding child widgets by
// object name, clicking buttons and listening to the dock's signals. The object names are
// therefore part of what the dock must keep, along with titles and texts. The tests share no
// widgets: each one builds its own, and the free functions above the test class do the walking and
// the simulated wheel turn. The two metatype declarations let the measurement types travel inside
// a QVariant, one as a test data column, the other as the argument a signal spy records.
Q_DECLARE_METATYPE(Measurement_t)
Q_DECLARE_METATYPE(RangedMeasurement_t)

namespace {

using Dock = MultipleChannelControlDockWidget;

Dock::Features allFeatures()
{
    // The zap feature has no flag of its own: setting a range is what brings the zap group, so
    // this set leads to the full list of groups.
    Dock::Features features;
    features.channelOnOff = true;
    features.calibrationResistors = true;
    features.stimulusOnOff = true;
    features.zapRange = RangedMeasurement_t{0.1, 500.0, 0.1, PrefixMilli, "s"};
    features.liquidJunction = true;
    return features;
}

// Titles of the dock's top-level groups, in layout order.
QStringList topTitles(const Dock& dock)
{
    QStringList titles;
    // The search is recursive and follows the order in which widgets were added to their parents,
    // so the titles match the layout only while the dock creates its groups in that order.
    for (QGroupBox* group : dock.findChildren<QGroupBox*>()) {
        // A group box sitting directly in another group box is nested and is left out. This is how
        // the recalibration and junction groups stay out of the expected titles. Only the direct
        // parent is looked at, so a plain widget between two group boxes would make the inner one
        // count as top-level.
        if (group->parentWidget() != nullptr
            && qobject_cast<QGroupBox*>(group->parentWidget()) == nullptr) {
            titles << group->title();
        }
    }
    return titles;
}

QStringList buttonTexts(const QWidget* group)
{
    QStringList texts;
    // Direct children only, so a container is not credited with the buttons of a group or row
    // nested inside it.
    for (QPushButton* button :
        group->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        texts << button->text();
    }
    return texts;
}

// Counts the wheel events that reach it.
class WheelCatcher : public QWidget {
public:
    // Stays 0 as long as the child under the wheel accepts the event, because Qt passes a wheel
    // event that a widget ignores on to its parent.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

void turnWheel(QWidget* widget)
{
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    // An angle delta of 120 is one notch of an ordinary mouse wheel, turned away from the user.
    // The pixel delta is left null.
    QWheelEvent event(centre, widget->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and the caller can check the result at once.
    QApplication::sendEvent(widget, &event);
}

} // namespace

class MultipleChannelControlDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so that the type is known at run time when QSignalSpy
    // stores the argument of sigZap.
    void initTestCase() { qRegisterMetaType<Measurement_t>(); }

    void groupsFollowTheFeatures_data()
    {
        QTest::addColumn<bool>("channels");
        QTest::addColumn<bool>("resistors");
        QTest::addColumn<bool>("stimulus");
        QTest::addColumn<bool>("zap");
        QTest::addColumn<bool>("liquidJunction");
        QTest::addColumn<QStringList>("titles");
        // The values are streamed in the order of the columns above. "Expand trace" is expected in
        // each row, since no feature controls it.
        QTest::newRow("everything")
            << true << true << true << true << true
            << QStringList{"Channels input", "Calibration resistors", "Stimulus", "Zap pulse",
                   "Offset correction", "Expand trace"};
        QTest::newRow("nothing") << false << false << false << false << false
                                 << QStringList{"Expand trace"};
        QTest::newRow("no liquid junction")
            << true << false << true << true << false
            << QStringList{"Channels input", "Stimulus", "Zap pulse", "Expand trace"};
        QTest::newRow("liquid junction only") << false << false << false << false << true
                                              << QStringList{"Offset correction", "Expand trace"};
    }
    void groupsFollowTheFeatures()
    {
        QFETCH(bool, channels);
        QFETCH(bool, resistors);
        QFETCH(bool, stimulus);
        QFETCH(bool, zap);
        QFETCH(bool, liquidJunction);
        QFETCH(QStringList, titles);
        Dock::Features features;
        features.channelOnOff = channels;
        features.calibrationResistors = resistors;
        features.stimulusOnOff = stimulus;
        // Without zap the range keeps its default state, which must give no "Zap pulse" group.
        if (zap) {
            features.zapRange = RangedMeasurement_t{1.0, 500.0, 1.0, PrefixMilli, "s"};
        }
        features.liquidJunction = liquidJunction;
        Dock dock(features);
        QCOMPARE(dock.objectName(), QString("multipleChannelControlsDw"));
        QCOMPARE(dock.windowTitle(), QString("Multiple channel controls"));
        QCOMPARE(topTitles(dock), titles);
        // Without the group the "Expert" functions do nothing.
        if (!liquidJunction) {
            // No check box of any kind may exist here, so the two calls below have no widget to
            // act on. They must still return, and the dock must report "Expert" as unchecked.
            QVERIFY(dock.findChild<QCheckBox*>() == nullptr);
            dock.setExpertEnabled(false);
            QVERIFY(!dock.isExpertChecked());
        }
    }

    // Every button's exact text and the signal its click emits.
    void buttonsCarryTheirTextsAndSignals()
    {
        Dock dock(allFeatures());
        struct Row {
            // An object name, not a title. It is looked up as a plain QWidget, so a row works as
            // well as a group box.
            const char* group;
            QStringList texts;
        };
        // clang-format off
        const Row rows[] = {
            {"channelsGroup",             {"ON", "OFF (O)"}},
            {"calibrationResistorsGroup", {"ON (R)", "OFF"}},
            {"stimulusGroup",             {"ON", "OFF (X)"}},
            {"zapGroup",                  {"ZAP"}},
            {"startStopRow",              {"Start", "Stop"}},
            {"offsetRecalibrationGroup",  {"ON (C)", "OFF", "RESET"}},
            {"ljcGroup",                  {"ON (J)", "OFF", "RESET"}},
            {"expandTraceGroup",          {"ON (E)", "OFF"}},
        };
        // clang-format on
        for (const Row& row : rows) {
            auto* group = dock.findChild<QWidget*>(row.group);
            // Passing the name as the message tells which row of the table failed. The clicking
            // loop further down relies on this check and does not test for null again.
            QVERIFY2(group != nullptr, row.group);
            QCOMPARE(buttonTexts(group), row.texts);
        }
        for (QPushButton* button : dock.findChildren<QPushButton*>()) {
            QVERIFY(!button->isCheckable());
            // An ampersand in a button's text would give it a shortcut. An empty shortcut shows
            // that a letter such as "(O)" is mere text to the button.
            QVERIFY(button->shortcut().isEmpty());
        }

        // Clicking each button in layout order gives the signals in order.
        QStringList emitted;
        // Returns a slot that appends the given name. The name is captured by value, while the
        // list is captured by reference so that all slots write to the same one.
        const auto record
            = [&emitted](const char* name) { return [&emitted, name]() { emitted << name; }; };
        connect(&dock, &Dock::sigTurnChannelOn, this, record("channelOn"));
        connect(&dock, &Dock::sigTurnChannelOff, this, record("channelOff"));
        connect(&dock, &Dock::sigTurnCalibrationResistorsOn, this, record("resistorsOn"));
        connect(&dock, &Dock::sigTurnCalibrationResistorsOff, this, record("resistorsOff"));
        connect(&dock, &Dock::sigTurnStimulsOn, this, record("stimulusOn"));
        connect(&dock, &Dock::sigTurnStimulsOff, this, record("stimulusOff"));
        // Only the emission matters here; zapDurationIsInMilliseconds checks the value it carries.
        connect(&dock, &Dock::sigZap, this, [&emitted](Measurement_t) { emitted << "zap"; });
        connect(&dock, &Dock::sigStartOffsetCorrection, this, record("start"));
        connect(&dock, &Dock::sigStopOffsetCorrection, this, record("stop"));
        connect(&dock, &Dock::sigTurnOffsetRecalibrationOn, this, record("recalibrationOn"));
        connect(&dock, &Dock::sigTurnOffsetRecalibrationOff, this, record("recalibrationOff"));
        connect(&dock, &Dock::sigResetOffsetRecalibration, this, record("recalibrationReset"));
        connect(&dock, &Dock::sigTurnLjcOn, this, record("ljcOn"));
        connect(&dock, &Dock::sigTurnLjcOff, this, record("ljcOff"));
        connect(&dock, &Dock::sigResetLj, this, record("ljReset"));
        connect(&dock, &Dock::sigAddToBigPlot, this, record("bigPlotOn"));
        connect(&dock, &Dock::sigRemoveFromBigPlot, this, record("bigPlotOff"));
        for (const Row& row : rows) {
            auto* group = dock.findChild<QWidget*>(row.group);
            for (QPushButton* button :
                group->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                // click() works on hidden buttons as long as they are enabled, so the procedure
                // groups can be clicked although "Expert" is off and the dock is never shown.
                button->click();
            }
        }
        // Comparing the whole list also catches a signal that is emitted twice, is missing or
        // belongs to a neighbouring button: 17 buttons must give exactly these 17 names.
        QCOMPARE(emitted,
            (QStringList{"channelOn", "channelOff", "resistorsOn", "resistorsOff", "stimulusOn",
                "stimulusOff", "zap", "start", "stop", "recalibrationOn", "recalibrationOff",
                "recalibrationReset", "ljcOn", "ljcOff", "ljReset", "bigPlotOn", "bigPlotOff"}));
    }

    // The range comes in any prefix; the box shows milliseconds, starts at
    // 100 ms or the nearest end of the range, and ZAP sends the box's
    // value with the milli prefix.
    void zapDurationIsInMilliseconds_data()
    {
        QTest::addColumn<RangedMeasurement_t>("range");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("initial");
        // 0.001 s to 1 s becomes 1 to 1000 ms, and 100 ms lies inside, so the box starts there.
        QTest::newRow("seconds") << RangedMeasurement_t{0.001, 1.0, 0.001, PrefixNone, "s"} << 1.0
                                 << 1000.0 << 100.0;
        // 10 µs is 0.01 ms, so the box needs at least two decimals or its minimum would be rounded
        // away. The top is 50 ms, which pulls the start down from 100 to 50.
        QTest::newRow("microseconds, 100 ms beyond the top")
            << RangedMeasurement_t{10.0, 50000.0, 10.0, PrefixMicro, "s"} << 0.01 << 50.0 << 50.0;
        QTest::newRow("milliseconds, 100 ms below the bottom")
            << RangedMeasurement_t{200.0, 900.0, 1.0, PrefixMilli, "s"} << 200.0 << 900.0 << 200.0;
    }
    void zapDurationIsInMilliseconds()
    {
        QFETCH(RangedMeasurement_t, range);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, initial);
        Dock::Features features;
        features.zapRange = range;
        Dock dock(features);
        auto* box = dock.findChild<QDoubleSpinBox*>("zapSpinBox");
        QVERIFY(box != nullptr);
        // The zap box must be an ordinary spin box, not the kind that leaves its value alone when
        // the wheel turns.
        QVERIFY(qobject_cast<NoWheelSpinBox*>(box) == nullptr);
        // QCOMPARE compares doubles with a small relative tolerance, so rounding in the prefix
        // conversion does not fail the test.
        QCOMPARE(box->minimum(), minimum);
        QCOMPARE(box->maximum(), maximum);
        QCOMPARE(box->value(), initial);
        QCOMPARE(
            dock.findChild<QGroupBox*>("zapGroup")->findChild<QLabel*>()->text(), QString("ms"));

        QSignalSpy zaps(&dock, &Dock::sigZap);
        dock.findChild<QPushButton*>("zapButton")->click();
        QCOMPARE(zaps.count(), 1);
        // First argument of the first emission, unpacked from its QVariant.
        const auto duration = zaps.at(0).at(0).value<Measurement_t>();
        QCOMPARE(duration.value, initial);
        // The number stays in milliseconds whatever prefix the range had: the microsecond row must
        // send 50 with the milli prefix, not 50000 with micro. The cast gives both sides the same
        // type, as QCOMPARE requires.
        QCOMPARE(duration.prefix, int32_t(PrefixMilli));
        QCOMPARE(QString::fromStdString(duration.unit), QString("s"));
    }

    // "Expert" swaps Start/Stop for the procedure groups and back.
    void expertSwapsTheGuidedButtonsForTheProcedureButtons()
    {
        Dock dock(allFeatures());
        auto* expert = dock.findChild<QCheckBox*>("expertCheckBox");
        auto* row = dock.findChild<QWidget*>("startStopRow");
        auto* recalibration = dock.findChild<QGroupBox*>("offsetRecalibrationGroup");
        auto* ljc = dock.findChild<QGroupBox*>("ljcGroup");
        QCOMPARE(expert->text(), QString("Expert"));
        QVERIFY(!expert->isChecked());
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // all of them, because the dock is never shown.
        QVERIFY(!row->isHidden());
        QVERIFY(recalibration->isHidden());
        QVERIFY(ljc->isHidden());

        expert->click();
        QVERIFY(dock.isExpertChecked());
        QVERIFY(row->isHidden());
        QVERIFY(!recalibration->isHidden());
        QVERIFY(!ljc->isHidden());

        dock.setExpertEnabled(false);
        QVERIFY(!expert->isEnabled());
        // A disabled button ignores click(), so the box has to be enabled again first. That the
        // next click unchecks it shows that disabling kept the check mark.
        dock.setExpertEnabled(true);
        expert->click();
        QVERIFY(!dock.isExpertChecked());
        QVERIFY(!row->isHidden());
        QVERIFY(recalibration->isHidden());
        QVERIFY(ljc->isHidden());
    }

    // The same wheel turn changes a plain spin box but neither changes a
    // NoWheelSpinBox, focused or not, nor reaches its parent.
    void noWheelSpinBoxIgnoresTheWheel()
    {
        WheelCatcher parent;
        auto* plain = new QDoubleSpinBox(&parent);
        // Created without a parent and then handed to the catcher, which owns both boxes from
        // there on and deletes them when it goes out of scope.
        auto* noWheel = new NoWheelSpinBox;
        noWheel->setParent(&parent);
        // There is no layout, so the box is moved down by hand to keep it off the plain one.
        noWheel->move(0, 40);
        for (QDoubleSpinBox* box : {plain, static_cast<QDoubleSpinBox*>(noWheel)}) {
            box->setRange(0.0, 10.0);
            // The middle of the range leaves room for a step in either direction, so an unchanged
            // value cannot be the result of hitting a limit.
            box->setValue(5.0);
        }
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        // The control case: it proves that the simulated turn really steps a spin box. Without it
        // the check on the other box could pass because the event had no effect at all.
        turnWheel(plain);
        QVERIFY(plain->value() != 5.0);

        turnWheel(noWheel);
        noWheel->setFocus();
        turnWheel(noWheel);
        // One check covers both turns. They go the same way, so two steps could not cancel each
        // other out.
        QCOMPARE(noWheel->value(), 5.0);
        // The box must accept the event while leaving its value alone. If it called ignore(), Qt
        // would hand the turn to the parent and the count would rise.
        QCOMPARE(parent.wheels, 0);
    }
};

// Creates the QApplication that widgets need, then runs the slots. The moc include has to follow
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MultipleChannelControlDockWidgetTest)
#include "MultipleChannelControlDockWidgetTest.moc"
