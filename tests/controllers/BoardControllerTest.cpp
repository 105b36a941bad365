// The board controls against a device that logs its calls: only boards
// whose value changed are sent, in ascending order, and stored in the
// board models; an apply without change still calls both operations; the
// "ALL" buttons; values clamped into the range; devices with one voltage,
// neither, or no board.
#include "controllers/BoardController.h"
#include "devicelib/core/BoardModel.h"
#include "support/GuiTestEnvironment.h"
#include "support/PanelDevice.h"
#include "view/BoardControlDockWidget.h"
#include "view/MainWindow.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

using tavu_test::PanelDevice;

namespace {

// Bundles a device, a window and the controller between them. The controller is declared last and
// so destroyed first, while the device and window it was given still exist.
struct Connection {
    // An empty optional stands for a device without that voltage. Zero boards is allowed and
    // handled separately below.
    Connection(uint16_t boards, std::optional<RangedMeasurement_t> gate,
        std::optional<RangedMeasurement_t> source)
    {
        // Four channels per board, with at least one board: 3 boards give 12 and 3, and 0 boards
        // give 4 and 1. The product is computed as int, so it is cast back.
        device.setChannels(static_cast<uint16_t>(4 * std::max<uint16_t>(boards, 1)),
            std::max<uint16_t>(boards, 1));
        // The channel setup above never goes below one board, so the count is set to zero
        // afterwards.
        if (boards == 0) {
            device.setBoardsCount(0);
        }
        // The ranges must be in place before the controller is built, since they decide which
        // controls exist and whether there is a dock at all.
        device.gateRange = gate;
        device.sourceRange = source;
        controller = std::make_unique<BoardController>(&device, &window);
        // Removes whatever was logged during construction, so calls()[0] is the first call a test
        // causes.
        device.clearCalls();
    }
    BoardControlDockWidget* dock() const { return controller->getDockWidget(); }
    // Finds a button by its visible text and returns null if there is none, which the tests also
    // use to show that a button is absent. It needs a dock, so it must not be called when the
    // device has neither voltage.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : dock()->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    PanelDevice device;
    MainWindow window;
    std::unique_ptr<BoardController> controller;
};

// The two ranges differ in prefix, so a gate value is typed and sent in millivolts and a source
// value in volts.
const RangedMeasurement_t Gate{-1000.0, 1000.0, 0.5, PrefixMilli, "V"};
const RangedMeasurement_t Source{-2.0, 2.0, 0.001, PrefixNone, "V"};

} // namespace

// The tests work through the dock as a user would, by setting spin boxes and clicking buttons, and
// then read the device's log. Each test has its own Connection, so stored board values start
// afresh.
class BoardControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void changedBoardsAreSentInAscendingOrderAndStored()
    {
        Connection connection(4, Gate, Source);
        BoardControlDockWidget* dock = connection.dock();
        QCOMPARE(dock->objectName(), QString("boardControlsDw"));
        QCOMPARE(dock->windowTitle(), QString("Board controls"));
        // Board 2 is edited before board 0, so the ascending order expected below cannot come from
        // the order of the edits.
        dock->getGateSpinBoxes()[2]->setValue(150.0);
        dock->getGateSpinBoxes()[0]->setValue(-20.5);
        dock->getSourceSpinBoxes()[3]->setValue(1.25);
        connection.button("Apply")->click();
        // This is a reference to the device's own log, so after clearCalls() and another click it
        // shows the new calls.
        const auto& calls = connection.device.calls();
        QCOMPARE(connection.device.operations(),
            (std::vector<std::string>{"setGateVoltages", "setSourceVoltages"}));
        // Boards and values are matched by position: board 0 gets -20.5 and board 2 gets 150.
        // Boards 1 and 3 were not touched and are left out.
        QCOMPARE(calls[0].arguments,
            (std::vector<std::string>{"[0, 2]", "[{-20.5, 4, V}, {150, 4, V}]", "true"}));
        QCOMPARE(calls[1].arguments, (std::vector<std::string>{"[3]", "[{1.25, 5, V}]", "true"}));
        std::vector<BoardModel*> boards;
        connection.device.getBoardModels(boards);
        // The model holds the number as typed together with its prefix, 150 milli rather than
        // 0.15.
        QCOMPARE(boards[2]->getGateVoltage().value, 150.0);
        QCOMPARE(boards[2]->getGateVoltage().prefix, int32_t(PrefixMilli));
        QCOMPARE(boards[3]->getSourceVoltage().value, 1.25);

        // Nothing changed since: both operations with empty lists.
        connection.device.clearCalls();
        // The first apply made the sent values the new basis for comparison, so the same box
        // contents no longer count as changes.
        connection.button("Apply")->click();
        QCOMPARE(calls.size(), std::size_t(2));
        for (const auto& call : calls) {
            QCOMPARE(call.arguments, (std::vector<std::string>{"[]", "[]", "true"}));
        }
    }

    void setAllCopiesTheAllValueAndApplies()
    {
        Connection connection(3, Gate, Source);
        BoardControlDockWidget* dock = connection.dock();
        // Applying this first leaves board 1 at 100 and the others at 0, so that the "ALL" value
        // differs from one board alone.
        dock->getGateSpinBoxes()[1]->setValue(100.0);
        connection.button("Apply")->click();
        connection.device.clearCalls();

        // The "ALL" value (0) differs from board 1's only; a pending source
        // change goes with it.
        dock->getSourceSpinBoxes()[1]->setValue(0.5);
        // Copies 0 into all three gate boxes and applies. Boards 0 and 2 already hold 0, so board
        // 1 alone is sent, going from 100 to 0. The source edit of 0.5 is applied by the same
        // click.
        connection.button("Set all gates")->click();
        const auto& calls = connection.device.calls();
        QCOMPARE(calls[0].arguments[0], std::string("[1]"));
        QCOMPARE(calls[0].arguments[1], std::string("[{0, 4, V}]"));
        QCOMPARE(calls[1].arguments[0], std::string("[1]"));
        for (QDoubleSpinBox* box : dock->getGateSpinBoxes()) {
            QCOMPARE(box->value(), 0.0);
        }
        // Now equal to every board: no gate is sent.
        connection.device.clearCalls();
        // The previous click stored 0.5 as board 1's source, so copying 0 changes that board and
        // no other. The gate operation is still called, with an empty list.
        connection.button("Set all sources")->click();
        QCOMPARE(calls[0].arguments[0], std::string("[]"));
        QCOMPARE(calls[1].arguments[0], std::string("[1]"));
        QCOMPARE(calls[1].arguments[1], std::string("[{0, 5, V}]"));
    }

    void notANumberCountsAsAChange()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Index 0 is equal and skipped. Index 1 counts because NaN never compares equal, not even
        // to itself. Index 2 differs, 3 against 2.5, and index 3 has no partner in the shorter
        // list, so it counts as changed too.
        const auto changed
            = BoardControlDockWidget::changedBoards({1.0, nan, 3.0, 4.0}, {1.0, nan, 2.5});
        QCOMPARE(changed, (std::vector<uint16_t>{1, 2, 3}));
    }

    void anInitialZeroOutsideTheRangeStoresTheClampedValue()
    {
        // The range starts at 100, so the initial 0 cannot be shown and becomes 100 in both the
        // box and the stored gate values.
        Connection connection(
            2, RangedMeasurement_t{100.0, 500.0, 1.0, PrefixMilli, "V"}, std::nullopt);
        BoardControlDockWidget* dock = connection.dock();
        QCOMPARE(dock->getGateValues(), (std::vector<double>{100.0, 100.0}));
        QCOMPARE(dock->getGateSpinBoxes()[0]->value(), 100.0);
        QCOMPARE(dock->getGateSpinBoxes()[0]->suffix(), QString(" mV"));
        // The range's step of 1 needs no decimal places.
        QCOMPARE(dock->getGateSpinBoxes()[0]->decimals(), 0);
        // Only the gate column: the source column holds only its heading.
        QVERIFY(dock->getSourceSpinBoxes().empty());
        QVERIFY(connection.button("Set all sources") == nullptr);
        connection.button("Apply")->click();
        // Nothing is sent because the clamped 100 is also the value compared against. If 0 were
        // kept there, an apply without any edit would report both boards as changed.
        QCOMPARE(connection.device.calls()[0].arguments[0], std::string("[]"));
        // The wheel leaves the values alone.
        QDoubleSpinBox* box = dock->getGateSpinBoxes()[1];
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        // An ordinary spin box would step up on this event, so an unchanged 100 shows that the
        // wheel is ignored.
        QApplication::sendEvent(box, &wheel);
        QCOMPARE(box->value(), 100.0);
    }

    void withoutBoardsOrVoltages()
    {
        Connection noBoards(0, Gate, Source);
        QStringList labels;
        for (QLabel* label : noBoards.dock()->findChildren<QLabel*>()) {
            labels << label->text();
        }
        // Just the headings and the "ALL" row remain, with no label for a single board. The
        // trailing spaces belong to the texts.
        QCOMPARE(labels, (QStringList{" Board   ", "Gate", "Source", "ALL   "}));
        QVERIFY(noBoards.button("Set all gates") != nullptr);
        noBoards.button("Apply")->click();
        // Even with no board to send to, an apply calls both operations.
        QCOMPARE(noBoards.device.operations(),
            (std::vector<std::string>{"setGateVoltages", "setSourceVoltages"}));

        Connection neither(2, std::nullopt, std::nullopt);
        // With neither voltage there is nothing to control, so the controller has no dock. Code
        // that uses getDockWidget() must allow for null.
        QVERIFY(neither.dock() == nullptr);
        // Searching the window as well makes sure that no dock was added without the controller
        // reporting it.
        QVERIFY(neither.window.findChild<BoardControlDockWidget*>() == nullptr);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(BoardControllerTest)
#include "BoardControllerTest.moc"
