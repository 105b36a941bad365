// The single-channel controller against a device that logs its calls: the
// selection rules for clicks on the channel overview (Ctrl read through the
// controller's modifier source), the values sent by clamping modality, and
// the offsets and liquid-junction voltages read back into the dock.
#include "controllers/SingleChannelController.h"
#include "pipeline/DeviceFacade.h"
#include "support/GuiTestEnvironment.h"
#include "support/PanelDevice.h"
#include "view/MainWindow.h"
#include "view/SingleChannelControlDockWidget.h"
#include "view/SpinBoxWithChannel.h"

#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

using tavu_test::CallLoggingDevice;
using tavu_test::PanelDevice;

namespace {

// Eight channels on two boards of four; channel 5 can be hidden by a
// mapping file.
struct Connection {
    // The device gets its channels and ranges first, then the facade is built on it, then the
    // controller on the facade. The controller and its dock so find a complete device from the
    // start.
    explicit Connection(bool hideChannel5 = false, const QString& folder = QString())
    {
        device.setChannels(8, 2);
        device.holdingVoltageTuner
            = std::vector<RangedMeasurement_t>{{-500.0, 500.0, 0.5, PrefixMilli, "V"}};
        device.liquidJunctionFeatures
            = std::vector<RangedMeasurement_t>{{-50.0, 50.0, 0.25, PrefixMilli, "V"}};
        // Two ranges with different prefixes: index 0 reaches 200 pA and index 1 reaches 20 nA.
        // The offset test uses the first for its page and the second as a range without a
        // calibration table.
        device.offerVcCurrentRanges(
            {{-200.0, 200.0, 0.01, PrefixPico, "A"}, {-20.0, 20.0, 0.001, PrefixNano, "A"}});
        device.offerCcVoltageRanges({{-1000.0, 1000.0, 0.1, PrefixMilli, "V"}});
        facade = std::make_unique<DeviceFacade>(&device, std::string());
        if (hideChannel5) {
            const QString path = folder + "/mapping.yaml";
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            for (int i = 0; i < 8; ++i) {
                // The first arg() fills both %1 places, the index and the name. Channel 5 gives -
                // {index: 5, name: "C5", x: 0, y: 0, visible: false}.
                file.write(QString("- {index: %1, name: \"C%1\", x: 0, y: 0, visible: %2}\n")
                               .arg(i)
                               .arg(i == 5 ? "false" : "true")
                               .toUtf8());
            }
            // Closing flushes the buffered text to disk; the facade opens the file by its path and
            // might otherwise read only part of it.
            file.close();
            QVERIFY(facade->loadChannelMapping(path.toStdString()));
        }
        controller = std::make_unique<SingleChannelController>(facade.get(), &window);
        // Drops whatever the setup made the device log, so that a test sees only the calls it
        // causes itself.
        device.clearCalls();
    }

    // Sets the selection on the device directly, past the controller's rules. That is how a test
    // can start with a hidden channel selected, which clicks would not allow.
    void select(const std::set<int>& channels)
    {
        device.setAllChannelsSelected(false);
        for (int c : channels) {
            device.setChannelSelected(static_cast<uint16_t>(c), true);
        }
    }
    // Asks the facade, the same object the controller works on. A set makes the comparison
    // independent of the order in which the channels are listed.
    std::set<int> selected()
    {
        std::set<int> channels;
        for (uint16_t c : facade->getSelectedChannelsIndexes()) {
            channels.insert(c);
        }
        return channels;
    }
    SingleChannelControlDockWidget* dock() const { return controller->getDockWidget(); }

    // Members are destroyed from the last to the first: the controller goes before the facade, the
    // window and the device it was built on. Keep this order when adding members.
    PanelDevice device;
    MainWindow window;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<SingleChannelController> controller;
};

// The first three are mouse buttons on a single channel; the others stand for clicks on a board,
// on a row and on the control for all channels.
enum class Click { Left, Right, Middle, Board, Row, All };

// Only for failure messages: {1, 3} becomes "1 3 " and an empty selection an empty text.
std::string joined(const std::set<int>& channels)
{
    std::string text;
    for (int c : channels) {
        text += std::to_string(c) + " ";
    }
    return text;
}

} // namespace

class SingleChannelControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // The modifier source is static and so outlives each controller. The one set by the click test
    // captures a loop variable by reference and must not remain after that test.
    void cleanup() { SingleChannelController::setModifiersSource(nullptr); }

    void clicksChangeTheSelectionByTheRules()
    {
        struct Case {
            const char* name;
            std::set<int> before;
            Click click;
            // A channel, a board or a row, depending on the click. Clicks on all channels do not
            // use it.
            int index;
            // Passed on for boards, rows and all channels only. Clicks on a single channel decide
            // from the button, Ctrl and the present selection, so their cases just say false.
            bool newState;
            bool ctrl;
            bool hideChannel5;
            // The expected selection. Some cases end as they began: a right click never selects,
            // and a plain left click on the only selected channel keeps it instead of toggling it
            // off.
            std::set<int> after;
        };
        // Boards: 0 holds channels 0-3, 1 holds 4-7; row r is channels r and
        // r + 4.
        // clang-format off
        const Case cases[] = {
            {"right click on an unselected channel",  {1},       Click::Right,  3, false, false, false, {1}},
            {"right click deselects",                 {1, 3},    Click::Right,  3, false, false, false, {1}},
            {"middle click deselects",                {1, 3},    Click::Middle, 1, false, true,  false, {3}},
            {"left click is exclusive",               {1, 3},    Click::Left,   6, false, false, false, {6}},
            {"left click on the only selected one",   {6},       Click::Left,   6, false, false, false, {6}},
            {"ctrl click deselects only that one",    {1, 3},    Click::Left,   3, false, true,  false, {1}},
            {"ctrl click adds",                       {1},       Click::Left,   3, false, true,  false, {1, 3}},
            {"board click replaces",                  {0},       Click::Board,  1, true,  false, false, {4, 5, 6, 7}},
            {"ctrl board click adds",                 {0},       Click::Board,  1, true,  true,  false, {0, 4, 5, 6, 7}},
            {"board deselect touches only the board", {0, 4, 5}, Click::Board,  1, false, false, false, {0}},
            {"board deselect with ctrl",              {0, 4, 5}, Click::Board,  1, false, true,  false, {0}},
            {"row click replaces",                    {0},       Click::Row,    2, true,  false, false, {2, 6}},
            {"row deselect touches only the row",     {0, 2, 6}, Click::Row,    2, false, false, false, {0}},
            {"all selects every channel",             {},        Click::All,    0, true,  false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
            {"all deselects every channel",           {1, 7},    Click::All,    0, false, false, false, {}},
            {"board click skips a hidden channel",    {0},       Click::Board,  1, true,  false, true,  {4, 6, 7}},
            {"and clears it when selected before",    {5},       Click::Row,    0, true,  false, true,  {0, 4}},
            {"all never selects a hidden channel",    {},        Click::All,    0, true,  true,  true,  {0, 1, 2, 3, 4, 6, 7}},
        };
        // clang-format on
        QTemporaryDir folder;
        for (const Case& c : cases) {
            // Each case gets a new device, window and controller, so nothing carries over. The
            // mapping file may share one folder, because opening it for writing replaces the old
            // contents.
            Connection connection(c.hideChannel5, folder.path());
            connection.select(c.before);
            // The event says Ctrl is not held: the rules read the
            // application's modifiers instead.
            SingleChannelController::setModifiersSource([&c] {
                // The conversion on the first branch gives both branches a common type, since
                // Qt::NoModifier alone is a plain enumerator.
                return c.ctrl ? Qt::KeyboardModifiers(Qt::ControlModifier) : Qt::NoModifier;
            });
            SingleChannelController& controller = *connection.controller;
            const auto index = static_cast<uint16_t>(c.index);
            // Builds a press that always claims no modifier. A controller that read Ctrl from the
            // event would therefore fail the Ctrl cases.
            auto mouse = [](Qt::MouseButton button) {
                return QMouseEvent(
                    QEvent::MouseButtonPress, QPointF(1, 1), button, button, Qt::NoModifier);
            };
            switch (c.click) {
            case Click::Left: {
                QMouseEvent event = mouse(Qt::LeftButton);
                controller.onSingleChannelClicked(index, &event);
                break;
            }
            case Click::Right: {
                QMouseEvent event = mouse(Qt::RightButton);
                controller.onSingleChannelClicked(index, &event);
                break;
            }
            case Click::Middle: {
                QMouseEvent event = mouse(Qt::MiddleButton);
                controller.onSingleChannelClicked(index, &event);
                break;
            }
            case Click::Board:
                // newState is the state the click asks for. Selecting a board without Ctrl
                // replaces the selection, {0} becoming {4, 5, 6, 7}, while deselecting removes
                // only the board's own channels.
                controller.onOneBoardClicked(index, c.newState);
                break;
            case Click::Row:
                controller.onOneRowClicked(index, c.newState);
                break;
            case Click::All:
                controller.onAllChannelsClicked(c.newState);
                break;
            }
            // The message gives the case and the selection actually found, since the line number
            // is the same for the whole table.
            QVERIFY2(connection.selected() == c.after,
                (std::string(c.name) + ": " + joined(connection.selected())).c_str());
            // The dock shows the rows of the new selection.
            for (int ch = 0; ch < 8; ++ch) {
                SpinBoxWithChannel* row = connection.dock()->row(0, ch);
                // The window is never shown, so isVisible() would be false for every row.
                // isHidden() tells whether the row itself was hidden, and a row that does not
                // exist counts as not shown.
                const bool shown = row != nullptr && !row->isHidden();
                QVERIFY2(shown == (c.after.count(ch) == 1), c.name);
            }
        }
    }

    void theApplySlotsSendByModality()
    {
        using Slot
            = void (SingleChannelController::*)(std::vector<uint16_t>, std::vector<Measurement_t>);
        struct Case {
            // The slots share one signature, so a member pointer lets a single table drive them
            // all.
            Slot slot;
            ClampingModality_t modality;
            const char* operation; // empty: nothing is sent
        };
        // clang-format off
        const Case cases[] = {
            {&SingleChannelController::onApplyHoldValues,          VoltageClamp,     "setHoldingVoltageTuner"},
            {&SingleChannelController::onApplyHoldValues,          ZeroCurrentClamp, "setHoldingCurrentTuner"},
            {&SingleChannelController::onApplyHoldValues,          CurrentClamp,     "setHoldingCurrentTuner"},
            {&SingleChannelController::onApplyHoldValues,          DynamicClamp,     "setHoldingCurrentTuner"},
            {&SingleChannelController::onApplyStimHalfValues,      VoltageClamp,     "setVoltageStimHalf"},
            {&SingleChannelController::onApplyStimHalfValues,      CurrentClamp,     "setCurrentStimHalf"},
            {&SingleChannelController::onApplyOffsetRecalibration, VoltageClamp,     "setCalibVcCurrentOffset"},
            {&SingleChannelController::onApplyOffsetRecalibration, ZeroCurrentClamp, "setCalibCcVoltageOffset"},
            {&SingleChannelController::onApplyOffsetRecalibration, DynamicClamp,     "setCalibCcVoltageOffset"},
            {&SingleChannelController::onLiquidJunctionValues,     VoltageClamp,     "setLiquidJunctionVoltage"},
            {&SingleChannelController::onLiquidJunctionValues,     ZeroCurrentClamp, ""},
            {&SingleChannelController::onLiquidJunctionValues,     CurrentClamp,     ""},
            {&SingleChannelController::onLiquidJunctionValues,     DynamicClamp,     ""},
        };
        // clang-format on
        Connection connection;
        for (const Case& c : cases) {
            // One connection serves all the cases, so the controller has to ask for the modality
            // at each call and cannot keep the one it was built with.
            connection.device.setModality(c.modality);
            connection.device.clearCalls();
            (connection.controller.get()->*c.slot)({1, 4},
                {Measurement_t(-70.0, PrefixMilli, "V"), Measurement_t(0.5, PrefixMilli, "V")});
            // A liquid-junction voltage is sent in voltage clamp only. In the three other
            // modalities the slot must leave the device alone, not send something harmless.
            if (std::string(c.operation).empty()) {
                QVERIFY(connection.device.calls().empty());
                continue;
            }
            QCOMPARE(connection.device.calls().size(), std::size_t(1));
            const CallLoggingDevice::Call& call = connection.device.calls().front();
            QCOMPARE(call.operation, std::string(c.operation));
            // The log writes a prefix as its number, so PrefixMilli appears as 4. Both values
            // travel in one call, in the order of the channels, and the last argument is true for
            // each operation.
            QCOMPARE(call.arguments,
                (std::vector<std::string>{"[1, 4]", "[{-70, 4, V}, {0.5, 4, V}]", "true"}));
        }
        // The switches do not depend on the modality.
        connection.device.setModality(CurrentClamp);
        connection.device.clearCalls();
        // Checked in current clamp, where the liquid-junction slot above sends nothing: these two
        // must reach the device all the same, one call each and in the order made.
        connection.controller->onApplyTurnStimulusOnOff({2}, {true});
        connection.controller->onApplyTurnDocOnOff({3}, {false});
        QCOMPARE(connection.device.operations(),
            (std::vector<std::string>{"turnStimulusOnOff", "turnDocOnOff"}));
    }

    // The calibration keeps offsets in base units: the dock shows them in
    // its page's prefix, and a later Apply sends back the same offsets.
    void offsetsAreReadBackInThePagePrefix()
    {
        Connection connection;
        connection.select({0, 1, 2});
        // Selects the picoampere range, which gives the offset page its prefix and its limits of
        // -200 and 200.
        connection.dock()->onVcCurrentRangeSelected(0);
        CalibrationParams_t calibration;
        // The outer list is indexed by current range and the inner one by channel. There is a
        // table for range 0 only, which the last part of this test relies on.
        calibration.vcCurrentOffsets = {{Measurement_t(2e-12, PrefixNone, "A"),
            Measurement_t(-1.5e-11, PrefixNone, "A"), Measurement_t(5e-9, PrefixNone, "A")}};
        connection.device.calibration = calibration;
        connection.controller->onOffsetRecalibrationResult();
        SingleChannelControlDockWidget* dock = connection.dock();
        // The first argument is the page, here the offsets, and the second the channel. 2e-12 A is
        // 2 pA, and -1.5e-11 A is -15 pA.
        QCOMPARE(dock->rowValue(1, 0), 2.0);
        QCOMPARE(dock->rowValue(1, 1), -15.0);
        // Beyond the range: clamped.
        QCOMPARE(dock->rowValue(1, 2), 200.0);

        // Brings the offset page to the front, because Apply sends the values of the operation
        // chosen in this box.
        dock->operationComboBox()->setCurrentIndex(1);
        connection.device.clearCalls();
        applyButton(dock)->click();
        // The values go out in the page's own prefix, logged as 1 for PrefixPico. The third
        // offset, 5e-9 A or 5000 pA, was limited to 200 when shown, so Apply sends 200.
        QCOMPARE(connection.device.calls().back().arguments[1],
            std::string("[{2, 1, A}, {-15, 1, A}, {200, 1, A}]"));

        // In dynamic clamp, and without a table for the range, the dock
        // stays as it was.
        for (auto setUp :
            {std::function<void()>([&] { connection.device.setModality(DynamicClamp); }),
                std::function<void()>([&] {
                    // Undoes the dynamic clamp of the first setup, so that the missing table is
                    // the only reason left for the dock to stay unchanged.
                    connection.device.setModality(VoltageClamp);
                    // The closing 1 puts the second range in use, for which the calibration above
                    // holds no table. Looking it up without checking the size would read past the
                    // end.
                    connection.device.offerVcCurrentRanges(
                        {{-200.0, 200.0, 0.01, PrefixPico, "A"},
                            {-20.0, 20.0, 0.001, PrefixNano, "A"}},
                        1);
                })}) {
            setUp();
            connection.controller->onOffsetRecalibrationResult();
            // The value read back earlier must survive: a result that cannot be used is ignored
            // and does not reset the row to 0.
            QCOMPARE(dock->rowValue(1, 0), 2.0);
        }
    }

    void liquidJunctionVoltagesAreReadBackWithinTheList()
    {
        Connection connection;
        connection.dock()->onVcVoltageRangeSelected(0);
        // A device that holds fewer voltages than channels answers with an
        // error and no list: the rows keep their values.
        connection.dock()->setRowValue(2, 7, 12.0);
        connection.device.setLiquidJunctionVoltages(
            {Measurement_t(-0.0035, PrefixNone, "V"), Measurement_t(0.01, PrefixNone, "V")});
        // Two voltages for eight channels: the controller has to notice the error and leave the
        // dock alone, without reading from the list as if it were complete.
        connection.controller->onLiquidJunctionResult();
        QCOMPARE(connection.dock()->rowValue(2, 7), 12.0);
        // Channel 0 did have a voltage among the two, yet its row stays at 0: a short list is not
        // applied in part.
        QCOMPARE(connection.dock()->rowValue(2, 0), 0.0);
        // Read back in the page's prefix.
        connection.device.setLiquidJunctionVoltages(
            std::vector<Measurement_t>(8, Measurement_t(-0.0035, PrefixNone, "V")));
        connection.controller->onLiquidJunctionResult();
        // -0.0035 V is -3.5 mV. Channel 7 shows it too, so with a full list the 12.0 entered by
        // hand is replaced.
        QCOMPARE(connection.dock()->rowValue(2, 0), -3.5);
        QCOMPARE(connection.dock()->rowValue(2, 7), -3.5);
    }

    void theDockLeavesWithTheController()
    {
        Connection connection;
        QDockWidget* dock = connection.dock();
        QCOMPARE(connection.window.getSingleChannelControlDockWidget(), dock);
        // A QPointer turns null when its object is destroyed, which makes the deletion observable.
        // The plain pointer dangles after the reset below and must not be used there.
        QPointer<QDockWidget> watched(dock);
        connection.controller.reset();
        QVERIFY(watched.isNull());
        // The window must forget the dock as well; a pointer kept there would lead to a destroyed
        // widget.
        QVERIFY(connection.window.getSingleChannelControlDockWidget() == nullptr);
    }

private:
    // Finds the button by its visible text, so a new label or a translation would break the
    // lookup. Without a match the result is null, and the caller clicks it without a check.
    static QPushButton* applyButton(QWidget* dock)
    {
        for (QPushButton* button : dock->findChildren<QPushButton*>()) {
            if (button->text() == "Apply") {
                return button;
            }
        }
        return nullptr;
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Provides main() with an application object, which the widgets need before any of them is
// constructed. The generated moc file follows because the test class is declared here and not in a
// header.
QTEST_MAIN(SingleChannelControllerTest)
#include "SingleChannelControllerTest.moc"
