// The compensation controller and its dock against a device that logs its
// calls: the calls of one "Apply" in each clamping modality, the values and
// ranges read back into the dock, the pipette capacitance of the side not
// in use kept across a modality switch, the columns a device lacks, the
// decimals of a step, and a device without channels or compensations.
#include "controllers/CompensationController.h"
#include "support/GuiTestEnvironment.h"
#include "support/PanelDevice.h"
#include "view/CompensationControlDockWidget.h"
#include "view/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

using tavu_test::PanelDevice;

// QSignalSpy hands a signal's arguments back as QVariants, and value<std::vector<uint16_t>>()
// compiles only for a declared metatype. The three vector types here are the ones the cases take
// out of sigCompensationsApplied.
Q_DECLARE_METATYPE(std::vector<uint16_t>)
Q_DECLARE_METATYPE(std::vector<bool>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// clang-format off
const RangedMeasurement_t CfastRange   {0.0, 10.0, 0.01, PrefixPico, "F"};
// The fields are minimum, maximum, step, prefix and unit. One case later describes this parameter
// again as 0 to 30 in steps of 0.5, so that a refreshed range can be told from this one.
const RangedMeasurement_t CslowRange   {0.0, 100.0, 0.1, PrefixPico, "F"};
const RangedMeasurement_t RsRange      {0.0, 50.0, 0.5, PrefixMega, "Ohm"};
const RangedMeasurement_t RsCorrRange  {0.0, 100.0, 1.0, PrefixNone, "%"};
const RangedMeasurement_t RsPredRange  {0.0, 3.0, 0.25, PrefixNone, ""};
// Maximum and step differ from CfastRange (20 against 10, 0.05 against 0.01), so a dock that mixed
// up the two pipette capacitances would show the wrong maximum.
const RangedMeasurement_t CcCfastRange {0.0, 20.0, 0.05, PrefixPico, "F"};
// clang-format on

struct Connection {
    // The device must be fully described before the controller is made, because the dock takes its
    // rows and columns from what the device reports. An empty parameter list gives a controller
    // whose dock is null.
    explicit Connection(uint16_t channels = 2,
        std::vector<CompensationUserParams_t> parameters
        = {U_CpVc, U_Cm, U_Rs, U_RsCp, U_RsPg, U_CpCc},
        bool bandwidths = true)
    {
        device.setChannels(channels);
        for (CompensationUserParams_t p : parameters) {
            // A device with no channels still describes its compensations, as if for one channel.
            // That way it has compensations to report and a dock is built, which the case without
            // channels needs in order to click "Apply".
            describe(p, channels == 0 ? 1 : channels);
        }
        if (bandwidths) {
            device.bandwidthOptions = std::vector<std::string>{"100 kHz", "30 kHz", "10 kHz"};
        }
        controller = std::make_unique<CompensationController>(&device, &window);
        // The rows come over the next turns of the event loop; these cases
        // look at the whole grid.
        if (dock() != nullptr) {
            dock()->buildAllRows();
        }
        // Forgets what was logged while the controller was built, so index 0 of the log is the
        // first call of the case. Several cases read calls by fixed index and depend on this.
        device.clearCalls();
    }
    // Gives the parameter its range from the table and the value 1.0 for the channels. That 1.0
    // shows up again later as the untouched second channel in "[7.5, 1]". A parameter missing from
    // the table makes at() throw.
    void describe(CompensationUserParams_t p, std::size_t channels)
    {
        const std::map<CompensationUserParams_t, RangedMeasurement_t> ranges
            = {{U_CpVc, CfastRange}, {U_Cm, CslowRange}, {U_Rs, RsRange}, {U_RsCp, RsCorrRange},
                {U_RsPg, RsPredRange}, {U_CpCc, CcCfastRange}};
        device.describeCompensation(p, ranges.at(p), 1.0, channels);
    }
    CompensationControlDockWidget* dock() const { return controller->getDockWidget(); }
    // Finds the button by its text, so a renamed button would leave the cases without any call.
    // click() does nothing on a disabled button, hence the rows have to be complete first. The
    // dock must not be null.
    void apply() const
    {
        for (QPushButton* button : dock()->findChildren<QPushButton*>()) {
            if (button->text() == "Apply") {
                button->click();
            }
        }
    }
    // Each call as "operation argument" for the compensation operations,
    // with the compensation's number where it has one.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (const auto& call : device.calls()) {
            std::string text = call.operation;
            if (call.operation != "sendCommands") {
                // The setters and enableCompensation log the channel list first and the number
                // second, while getCompensationFeatures logs the number first. So arguments "[0,
                // 1]", "9", "[7.5, 1]" become "setCompensationValues 9". Another operation logged
                // here would need at least two arguments.
                text += " " + call.arguments[call.operation == "getCompensationFeatures" ? 0 : 1];
            }
            out.push_back(text);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the controller goes first, while the window and
    // the device it was given pointers to still exist. Keep the controller last.
    PanelDevice device;
    MainWindow window;
    std::unique_ptr<CompensationController> controller;
};

} // namespace

// Most cases make a Connection of their own, let it click "Apply" and compare the device's log or
// the dock's widgets with fixed expectations. The cases on row building and on decimals set up
// device, window and controller by hand, the first because Connection would build the rows at
// once. The metatypes registered in initTestCase have to be there before a spy watches the dock.
class CompensationControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made before the first case creates a widget and kept in a member, so that one
        // environment serves the whole run.
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        qRegisterMetaType<std::vector<uint16_t>>();
        qRegisterMetaType<std::vector<bool>>();
        qRegisterMetaType<std::vector<double>>();
    }

    // Rows built over turns of the event loop: nothing of the dock answers
    // until the last is there, an application read back meanwhile reaches
    // the rows that exist, and the bandwidth boxes come after every row.
    void theRowsComeOverSeveralTurnsWithTheDockDisabled()
    {
        // The slice is a static setting shared by the docks of the process. With 0 ms the
        // constructor stops after the first row and leaves the other three to the event loop,
        // which makes the half-built state below repeatable.
        CompensationControlDockWidget::setRowSliceMs(0);
        // A failing QVERIFY or QCOMPARE returns from the function at once. The guard puts 20 ms
        // back on that path too, so later cases do not run with the slice of 0.
        const auto restore = qScopeGuard([] { CompensationControlDockWidget::setRowSliceMs(20); });
        PanelDevice device;
        device.setChannels(4);
        device.describeCompensation(U_CpVc, CfastRange, 1.0, 4);
        device.describeCompensation(U_CpCc, CcCfastRange, 1.0, 4);
        device.bandwidthOptions = std::vector<std::string>{"100 kHz", "30 kHz"};
        MainWindow window;
        CompensationController controller(&device, &window);
        CompensationControlDockWidget* dock = controller.getDockWidget();
        // No event has been processed since construction, so one row of four exists here. A call
        // that spins the event loop before these checks would let more rows appear.
        QVERIFY(!dock->rowsBuilt());
        QCOMPARE(dock->spinBoxes(U_CpVc).size(), std::size_t(1));
        QVERIFY(dock->bandwidthComboBoxes().empty());
        QPushButton* apply = nullptr;
        for (QPushButton* button : dock->findChildren<QPushButton*>()) {
            if (button->text() == "Apply") {
                apply = button;
            }
        }
        QVERIFY(apply != nullptr);
        QVERIFY(!apply->isEnabled());
        // The spy is attached before the first click and stays for the whole case. Its count of 1
        // at the end therefore also shows that the click on the disabled button left nothing to be
        // delivered later.
        QSignalSpy applied(dock, &CompensationControlDockWidget::sigCompensationsApplied);
        apply->click();
        QCOMPARE(applied.count(), 0);
        // Values and ranges for every channel while one row exists.
        dock->setCompensationValues(
            std::vector<std::vector<double>>(4, std::vector<double>(8, 2.0)),
            std::vector<RangedMeasurement_t>(4, CfastRange), {}, {}, {}, {},
            std::vector<RangedMeasurement_t>(4, CcCfastRange));
        // Four channels' values were handed to a dock with a single row. The first box goes from
        // the described 1.0 to 2.0, and the three channels without widgets must be skipped without
        // an access past the end.
        QCOMPARE(dock->spinBoxes(U_CpVc)[0]->value(), 2.0);

        // QTRY_VERIFY processes events while it waits, and that is what lets the remaining rows be
        // built. A plain QVERIFY would fail here.
        QTRY_VERIFY(dock->rowsBuilt());
        QVERIFY(apply->isEnabled());
        QCOMPARE(dock->spinBoxes(U_CpVc).size(), std::size_t(4));
        QCOMPARE(dock->spinBoxes(U_CpCc).size(), std::size_t(4));
        QCOMPARE(dock->checkBoxes(CompCfast).size(), std::size_t(4));
        QCOMPARE(dock->bandwidthComboBoxes().size(), std::size_t(4));
        QCOMPARE(dock->bandwidthComboBoxes()[3]->count(), 2);
        apply->click();
        QCOMPARE(applied.count(), 1);
        // The first argument of the signal is the list of channels applied to, counted from 0,
        // though the labels in the dock count from 1.
        QCOMPARE(applied.at(0).at(0).value<std::vector<uint16_t>>(),
            (std::vector<uint16_t>{0, 1, 2, 3}));
    }

    // Tab walks each row from left to right, one channel after the other,
    // then the bandwidth boxes from the first channel down.
    void tabWalksTheRowsInOrderThenTheBandwidths()
    {
        // Three channels with nine widgets in a row make 27 places, and the three bandwidth boxes
        // bring the expected walk to 30.
        Connection c(3);
        std::vector<QWidget*> expected;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::vector<QWidget*> row = {c.dock()->checkBoxes(CompCfast)[i],
                c.dock()->spinBoxes(U_CpVc)[i], c.dock()->checkBoxes(CompCslowRs)[i],
                c.dock()->spinBoxes(U_Cm)[i], c.dock()->spinBoxes(U_Rs)[i],
                c.dock()->checkBoxes(CompRsCp)[i], c.dock()->spinBoxes(U_RsCp)[i],
                c.dock()->checkBoxes(CompRsPg)[i], c.dock()->spinBoxes(U_RsPg)[i]};
            expected.insert(expected.end(), row.begin(), row.end());
        }
        for (QComboBox* box : c.dock()->bandwidthComboBoxes()) {
            expected.push_back(box);
        }
        // The walk starts with the first expected widget already in the list, because the loop
        // below ends on reaching it again and would not add it.
        std::vector<QWidget*> walked = {expected.front()};
        // The focus chain is a ring through the widgets of the window, including labels and
        // buttons that are not looked at here. The loop goes round once and keeps the expected
        // widgets in the order met; the U_CpCc boxes are not listed, so they are passed over.
        for (QWidget* w = expected.front()->nextInFocusChain(); w != expected.front();
             w = w->nextInFocusChain()) {
            if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
                walked.push_back(w);
            }
        }
        // Comparing the sizes first also keeps walked[k] below within bounds, since a failed
        // QCOMPARE leaves the function.
        QCOMPARE(walked.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            QVERIFY2(walked[k] == expected[k], qPrintable(QString("place %1").arg(k)));
        }
    }

    void oneApplySendsEverythingAtOnceInEachModality()
    {
        struct Case {
            ClampingModality_t modality;
            std::vector<std::string> calls;
        };
        // These numbers count compensations, while the numbers of the value calls count user
        // parameters. One compensation can cover two parameters: number 1 is the CompCslowRs check
        // box, with the values of parameters 1 and 2. Five enables thus go with six parameters.
        const std::vector<std::string> enables = {"enableCompensation 0", "enableCompensation 1",
            "enableCompensation 3", "enableCompensation 4", "enableCompensation 6"};
        // The enables are the same in the four modalities, so a case lists just what follows them.
        // What differs is the pipette capacitance: parameter 0 in voltage clamp, parameter 9 in
        // both current clamps, and neither in dynamic clamp.
        auto with = [&enables](std::vector<std::string> rest) {
            std::vector<std::string> all = enables;
            all.insert(all.end(), rest.begin(), rest.end());
            return all;
        };
        // clang-format off
        const Case cases[] = {
            {VoltageClamp, with({"setCompensationValues 0", "setCompensationValues 1", "setCompensationValues 2",
                "setCompensationValues 3", "setCompensationValues 5", "setCompensationOptions 3", "sendCommands",
                "getCompensationFeatures 0", "getCompensationFeatures 1", "getCompensationFeatures 2",
                "getCompensationFeatures 3", "getCompensationFeatures 5"})},
            {ZeroCurrentClamp, with({"setCompensationValues 9", "setCompensationValues 1", "setCompensationValues 2",
                "setCompensationValues 3", "setCompensationValues 5", "setCompensationOptions 3", "sendCommands",
                "getCompensationFeatures 9", "getCompensationFeatures 1", "getCompensationFeatures 2",
                "getCompensationFeatures 3", "getCompensationFeatures 5"})},
            {CurrentClamp, with({"setCompensationValues 9", "setCompensationValues 1", "setCompensationValues 2",
                "setCompensationValues 3", "setCompensationValues 5", "setCompensationOptions 3", "sendCommands",
                "getCompensationFeatures 9", "getCompensationFeatures 1", "getCompensationFeatures 2",
                "getCompensationFeatures 3", "getCompensationFeatures 5"})},
            {DynamicClamp, with({"setCompensationValues 1", "setCompensationValues 2",
                "setCompensationValues 3", "setCompensationValues 5", "setCompensationOptions 3", "sendCommands",
                "getCompensationFeatures 1", "getCompensationFeatures 2",
                "getCompensationFeatures 3", "getCompensationFeatures 5"})},
        };
        // clang-format on
        for (const Case& c : cases) {
            // A new connection for each modality starts with an empty log and unchecked boxes, so
            // the fixed indexes below hold.
            Connection connection;
            // The modality is set on the device and not through the dock. The expected calls
            // therefore follow only if the controller goes by the device's modality when "Apply"
            // is clicked.
            connection.device.setModality(c.modality);
            // The second channel alone is checked, so the logged flags "[false, true]" also show
            // that the order of the channels is kept. The bandwidth below is changed on the first
            // channel for the same reason.
            connection.dock()->checkBoxes(CompCslowRs)[1]->setChecked(true);
            connection.dock()->bandwidthComboBoxes()[0]->setCurrentIndex(2);
            connection.apply();
            QCOMPARE(connection.calls(), c.calls);
            // Nothing reaches the amplifier before sendCommands.
            for (const auto& call : connection.device.calls()) {
                // rfind with position 0 tests for a prefix, so this takes in setCompensationValues
                // and setCompensationOptions. In these calls the first argument is the channel
                // list and the last one the flag for applying at once, which has to be false.
                if (call.operation.rfind("set", 0) == 0 || call.operation == "enableCompensation") {
                    QCOMPARE(call.arguments.front(), std::string("[0, 1]"));
                    QCOMPARE(call.arguments.back(), std::string("false"));
                }
            }
            QCOMPARE(connection.device.calls()[1].arguments[2], std::string("[false, true]"));
            // The options call follows five enables and the value calls. With five value calls it
            // has index 5 + 5 = 10, in dynamic clamp with four it has 5 + 4 = 9. "[2, 0]" is the
            // third bandwidth on the first channel and the untouched first choice on the second.
            QCOMPARE(connection.device.calls()[c.modality == DynamicClamp ? 9 : 10].arguments[2],
                std::string("[2, 0]"));
        }
    }

    // The dock then shows what the device holds, with the device's ranges;
    // the pipette capacitance of the other clamp side keeps what the user
    // sees, and a later Apply there sends exactly that.
    void theDeviceValuesComeBackAndTheOtherSideKeepsItsOwn()
    {
        Connection connection;
        CompensationControlDockWidget* dock = connection.dock();
        // Typed while the device will be in voltage clamp, so this is the side not in use. The
        // 42.0 below belongs to a parameter in use and has to give way to the device's 12.5.
        dock->spinBoxes(U_CpCc)[0]->setValue(7.5);
        dock->spinBoxes(U_Cm)[1]->setValue(42.0);
        // A row is indexed by user parameter. Eleven places reach past parameter 9, the highest
        // one written here.
        std::vector<double> row(11, 0.0);
        row[U_CpVc] = 3.25;
        row[U_Cm] = 12.5;
        row[U_Rs] = 8.0;
        // Above the 20 pF maximum, so it can be told apart in both halves of the case: in voltage
        // clamp it must not be shown, and in current clamp it is shown cut down to 20.
        row[U_CpCc] = 99.0;
        connection.device.setCompensationValueRows({row, row});
        // The range changes after the dock was built with 0 to 100. The maximum of 30 checked
        // below can only come from a range read back after "Apply".
        connection.device.describeCompensation(U_Cm, {0.0, 30.0, 0.5, PrefixPico, "F"}, 0.0, 2);
        connection.device.setModality(VoltageClamp);
        connection.apply();

        QCOMPARE(dock->spinBoxes(U_CpVc)[0]->value(), 3.25);
        QCOMPARE(dock->spinBoxes(U_Cm)[1]->value(), 12.5);
        QCOMPARE(dock->spinBoxes(U_Cm)[1]->maximum(), 30.0);
        QCOMPARE(dock->spinBoxes(U_Cm)[1]->decimals(), 1);
        QCOMPARE(dock->spinBoxes(U_Rs)[0]->value(), 8.0);
        // The boxes of the other side keep their range along with their value: the maximum stays
        // 20, and the step of 0.05 still gives two decimals.
        for (QDoubleSpinBox* box : dock->spinBoxes(U_CpCc)) {
            QCOMPARE(box->maximum(), 20.0);
            QCOMPARE(box->decimals(), 2);
        }
        QCOMPARE(dock->spinBoxes(U_CpCc)[0]->value(), 7.5);

        connection.device.setModality(CurrentClamp);
        connection.device.clearCalls();
        connection.apply();
        // Index 5 is the first call after the five enables, provided the log was cleared before
        // this second "Apply".
        const auto& sent = connection.device.calls()[5];
        QCOMPARE(sent.operation, std::string("setCompensationValues"));
        QCOMPARE(sent.arguments[1], std::string("9"));
        // The first channel sends the 7.5 typed before the switch, the second the 1.0 it was
        // described with. The device's own 99 was read in neither case.
        QCOMPARE(sent.arguments[2], std::string("[7.5, 1]"));
        // The voltage-clamp side now keeps its values in turn.
        QCOMPARE(dock->spinBoxes(U_CpVc)[0]->value(), 3.25);
        QCOMPARE(dock->spinBoxes(U_CpVc)[0]->maximum(), 10.0);
        // The current clamp side is now the one read back. The device holds 99, and QDoubleSpinBox
        // limits a set value to its maximum of 20.
        QCOMPARE(dock->spinBoxes(U_CpCc)[0]->value(), 20.0);
    }

    void theDockHasTheColumnsTheDeviceReports()
    {
        // U_Cm is reported without U_Rs, and the two share a check box and a column. U_RsPg stands
        // alone, which shows that a lone parameter is enough where a column has a single value.
        Connection connection(3, {U_CpVc, U_Cm, U_RsPg}, false);
        CompensationControlDockWidget* dock = connection.dock();
        QCOMPARE(dock->objectName(), QString("compensationControlsDw"));
        QCOMPARE(dock->windowTitle(), QString("Compensation controls"));
        QCOMPARE(dock->spinBoxes(U_CpVc).size(), std::size_t(3));
        // Parameter 1 without 2: no "Cslow - Rs" widgets at all.
        QVERIFY(dock->spinBoxes(U_Cm).empty());
        QVERIFY(dock->spinBoxes(U_Rs).empty());
        QVERIFY(dock->checkBoxes(CompCslowRs).empty());
        QVERIFY(dock->spinBoxes(U_CpCc).empty());
        QCOMPARE(dock->spinBoxes(U_RsPg).size(), std::size_t(3));
        QCOMPARE(dock->spinBoxes(U_CpVc)[0]->suffix(), QString(" pF"));
        QCOMPARE(dock->spinBoxes(U_RsPg)[0]->suffix(), QString("  "));
        QStringList labels;
        for (QLabel* label : dock->findChildren<QLabel*>()) {
            labels << label->text();
        }
        // The headings are looked for even where the column has no widgets, as with "RsCorr" and
        // "RsBW" here. Channel labels are padded with spaces and count from 1, so three channels
        // end at "    3".
        for (const char* text :
            {"Ch", "Cfast", "Cslow - Rs", "RsCorr", "RsPred", "RsBW", "    1", "    3"}) {
            QVERIFY2(labels.contains(text), text);
        }
        QVERIFY(!labels.contains("    4"));

        // Check and uncheck a column; those of empty columns do nothing.
        for (QPushButton* button : dock->findChildren<QPushButton*>()) {
            // Clicks the button of each column that has one, the columns without check boxes
            // included. The click on those has to pass without effect.
            if (button->text() == "Check All") {
                button->click();
            }
        }
        for (QCheckBox* box : dock->checkBoxes(CompCfast)) {
            QVERIFY(box->isChecked());
        }
        QSignalSpy applied(dock, &CompensationControlDockWidget::sigCompensationsApplied);
        connection.apply();
        QCOMPARE(applied.count(), 1);
        // The bandwidth column has no combo boxes, so nothing is sent.
        for (const std::string& op : connection.device.operations()) {
            QVERIFY(op != "setCompensationOptions");
        }
    }

    void withoutChannelsOnlyTheSendAndTheReadBackRun()
    {
        // Dock and columns exist but no row does. Compare this with the device that reports no
        // compensations, which gets no dock.
        Connection connection(0);
        QSignalSpy applied(
            connection.dock(), &CompensationControlDockWidget::sigCompensationsApplied);
        connection.device.setModality(VoltageClamp);
        connection.apply();
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied[0].size(), 13);
        for (const QVariant& argument : applied[0]) {
            // The arguments are vectors of three different types, so the type held is found first
            // and the vector is then tested for being empty. The bool and double vectors must be
            // as empty as the channel list.
            QVERIFY(argument.canConvert<std::vector<uint16_t>>()
                    ? argument.value<std::vector<uint16_t>>().empty()
                    : argument.canConvert<std::vector<bool>>()
                    ? argument.value<std::vector<bool>>().empty()
                    : argument.value<std::vector<double>>().empty());
        }
        // With no channel to name, the enable, value and option calls are left out, while sending
        // and reading back still take place. The read-back is the one for voltage clamp,
        // parameters 0, 1, 2, 3 and 5.
        QCOMPARE(connection.calls(),
            (std::vector<std::string>{"sendCommands", "getCompensationFeatures 0",
                "getCompensationFeatures 1", "getCompensationFeatures 2",
                "getCompensationFeatures 3", "getCompensationFeatures 5"}));
    }

    void aStepGivesItsDecimals()
    {
        // The decimals are those needed to write the step exactly: 0.25 needs two, 0.125 three,
        // and 2.0 none. A step of 0 says nothing about precision and falls to three decimals.
        const std::pair<double, int> cases[] = {{1.0, 0}, {2.0, 0}, {0.5, 1}, {0.1, 1}, {0.25, 2},
            {0.05, 2}, {0.01, 2}, {0.001, 3}, {0.125, 3}, {0.0, 3}};
        for (const auto& [step, decimals] : cases) {
            PanelDevice device;
            device.setChannels(1);
            device.describeCompensation(U_RsCp, {0.0, 100.0, step, PrefixNone, "%"}, 0.0, 1);
            MainWindow window;
            CompensationController controller(&device, &window);
            // The box can be read without running the event loop, because the first row is built
            // during construction and the device has one channel.
            QCOMPARE(controller.getDockWidget()->spinBoxes(U_RsCp)[0]->decimals(), decimals);
        }
    }

    void aDeviceWithoutCompensationsHasNoDock()
    {
        Connection connection(2, {});
        // The empty dock is tested through the controller and again through the window, so a dock
        // that was created but not handed out would be found as well.
        QVERIFY(connection.dock() == nullptr);
        QVERIFY(connection.window.findChild<CompensationControlDockWidget*>() == nullptr);
        QVERIFY(connection.device.calls().empty());
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(CompensationControllerTest)
#include "CompensationControllerTest.moc"
