// The protocol dock: its buttons, the list it shows and addresses for each
// clamping modality, the elapsed-time display with start, stop, Return and
// Enter, the digit shortcuts of the main window, and the merge of both
// lists into the file of the last protocols when it goes.
#include "view/protocol/ProtocolDockWidget.h"
#include "support/GuiTestEnvironment.h"
#include "view/TimerDisplay.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/ProtocolListFixture.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTime>
#include <QtTest>

#include <memory>

using namespace tavu_test;

namespace {

// A dock in a main window with two protocols in each list. The files are written in the
// constructor body before the dock is made, because the dock fills its lists from them.
struct Dock {
    Dock()
    {
        giveTwoOfEach(device);
        YAML::Protocols last;
        // V1 and C0 are both bound to digit 3, at different rows of their lists. That lets the
        // shortcut test tell which list answered Ctrl+3.
        last.voltageProtocols = {voltageRecord("V0"), voltageRecord("V1", 3)};
        last.currentProtocols = {currentRecord("C0", 3), currentRecord("C1")};
        writeProtocols("last", last);
        writeProtocols("vhold0", YAML::Protocols());
        writeProtocols("ihold0", YAML::Protocols());
        dock = std::make_unique<ProtocolDockWidget>(&device, VoltageClamp, &window);
        // Adding the dock makes the window its Qt parent, although the unique_ptr owns it too.
        window.addDockWidget(Qt::LeftDockWidgetArea, dock.get());
    }
    // The dock goes first, while the device, the window and the recorders it works with still
    // exist. Deleting it also takes it out of the window's children, so the window does not delete
    // it a second time.
    ~Dock() { dock.reset(); }

    ProtocolList* voltage() const { return dock->getVoltageProtocolList(); }
    ProtocolList* current() const { return dock->getCurrentProtocolList(); }

    ProtocolEditorDevice device;
    QMainWindow window;
    RecordedPauses pauses;
    FakeEditorFactory editors;
    std::unique_ptr<ProtocolDockWidget> dock;
};

} // namespace

class ProtocolDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<GuiTestEnvironment>();
        // QSignalSpy keeps signal arguments as QVariant, so the pointer type has to be registered
        // before a spy can record it.
        qRegisterMetaType<ProtocolWidget*>();
    }
    // Runs before each test. The protocols folder is emptied because a dock writes its lists there
    // when it goes, and the next test must not read them.
    void init()
    {
        env->reset();
        clearProtocolsFolder();
    }

    void theButtonsIconsAndTooltips()
    {
        Dock d;
        // clang-format off
        const QStringList toolTips{
            "Create a new protocol", "Delete the selected protocol", "Edit the selected protocol",
            "Make a copy of the selected protocol", "Set protocols shortcuts", "Import protocols",
            "Export protocols", "Start the selected protocol", "Retart the selected protocol",
            "Stop the protocol currently running"};
        // clang-format on
        QStringList shown;
        // The tooltips are gathered in button order and compared as one list. This also fixes the
        // indexes that the other tests use: 3 copies, 7 starts, 8 restarts and 9 stops.
        for (QPushButton* button : d.dock->getButtons()) {
            shown << button->toolTip();
            QCOMPARE(button->size(), QSize(32, 32));
            QCOMPARE(button->iconSize(), QSize(30, 30));
            QVERIFY(!button->isCheckable());
            QVERIFY(!button->icon().availableSizes().isEmpty());
        }
        QCOMPARE(shown, toolTips);
        // Start is offered and restart is hidden while nothing runs. isHidden() works here
        // although the window has not been shown.
        QVERIFY(d.dock->getButtons()[8]->isHidden());
        QVERIFY(!d.dock->getButtons()[7]->isHidden());
        QCOMPARE(d.dock->getTimerDisplay()->reading(), QString("00.00.00"));
        // Ten window-wide shortcuts that belong to the main window.
        const std::vector<QShortcut*> shortcuts = d.dock->getShortcuts();
        QCOMPARE(shortcuts.size(), std::size_t(10));
        for (int digit = 0; digit < 10; ++digit) {
            QShortcut* shortcut = shortcuts[static_cast<std::size_t>(digit)];
            // The main window is the parent, so the digits work while the focus is anywhere in
            // that window and not just in the dock.
            QCOMPARE(shortcut->parent(), static_cast<QObject*>(&d.window));
            QCOMPARE(shortcut->context(), Qt::WindowShortcut);
            // Qt numbers the digit keys in sequence, so Key_0 + 3 is Key_3 and the shortcut at
            // index 3 answers Ctrl+3.
            QCOMPARE(shortcut->key(), QKeySequence(Qt::CTRL + Qt::Key_0 + digit));
        }
    }

    void theModalityChoosesTitleListAndTheListTheButtonsAddress()
    {
        // Only the voltage and current modalities switch the lists. The zero-current and dynamic
        // ones keep the list that was active, so the same modality appears twice with different
        // results.
        struct Step {
            ClampingModality_t modality;
            QString title;
            bool voltageShown;
            ClampingModality_t listsActive;
            bool buttonsOnVoltage;
        };
        // clang-format off
        const Step steps[] = {
            {ZeroCurrentClamp, "Voltage Protocols", true,  VoltageClamp, true},
            {CurrentClamp,     "Current Protocols", false, CurrentClamp, false},
            {DynamicClamp,     "Current Protocols", false, CurrentClamp, false},
            {ZeroCurrentClamp, "Current Protocols", false, CurrentClamp, false},
            {VoltageClamp,     "Voltage Protocols", true,  VoltageClamp, true},
            {DynamicClamp,     "Voltage Protocols", true,  VoltageClamp, true},
        };
        // clang-format on
        Dock d;
        QCOMPARE(d.dock->windowTitle(), QString("Voltage Protocols"));
        QVERIFY(!d.voltage()->isHidden());
        QVERIFY(d.current()->isHidden());
        QCOMPARE(d.current()->getProtocolNames(), (QStringList{"C0", "C1"}));
        // One dock goes through all the steps, and each row depends on the row before it. Moving a
        // row changes what is expected of those after it.
        for (const Step& step : steps) {
            d.dock->onSetClampingModality(step.modality);
            QCOMPARE(d.dock->windowTitle(), step.title);
            QCOMPARE(!d.voltage()->isHidden(), step.voltageShown);
            QCOMPARE(d.current()->isHidden(), step.voltageShown);
            // Both lists are told the modality, the hidden one too, and they get the one of the
            // list in use: after DynamicClamp on the current list both report CurrentClamp.
            QCOMPARE(d.voltage()->getActiveClampingModality(), step.listsActive);
            QCOMPARE(d.current()->getActiveClampingModality(), step.listsActive);
            // The copy button copies the selected row of the visible list.
            ProtocolList* expected = step.buttonsOnVoltage ? d.voltage() : d.current();
            QCOMPARE(d.dock->getActiveProtocolList(), expected);
            // The copy works on the selected row, so one is selected in the expected list first.
            // One more row in that list then proves that the button reached it.
            expected->setCurrentItem(expected->item(0));
            const int rows = expected->count();
            d.dock->getButtons()[3]->click();
            QCOMPARE(expected->count(), rows + 1);
        }
    }

    void switchingModalityAcceptsThePanelOpenOnAProtocolOfTheLists()
    {
        Dock d;
        ProtocolWidget* v0 = d.voltage()->getProtocolWidgets()[0];
        d.voltage()->onItemDoubleClicked(v0);
        QVERIFY(v0->isPropertyPanelOpen());
        // The new name is typed but not confirmed. The switch itself has to accept it, or the edit
        // would be lost with the panel.
        v0->getPanelNameEdit()->setText("Renamed");
        d.dock->onSetClampingModality(CurrentClamp);
        QVERIFY(!v0->isPropertyPanelOpen());
        QVERIFY(d.dock->getPropertyPanel()->isHidden());
        QCOMPARE(v0->getName(), QString("Renamed"));
        // The list has to give the new name too, not just the protocol widget.
        QCOMPARE(d.voltage()->getProtocolNames(), (QStringList{"Renamed", "V1"}));
    }

    void startStopReturnAndEnterDriveTheElapsedTime()
    {
        Dock d;
        TimerDisplay* display = d.dock->getTimerDisplay();
        QSignalSpy starts(d.dock.get(), &ProtocolDockWidget::startProtocol);
        QSignalSpy stops(d.dock.get(), &ProtocolDockWidget::stopProtocol);
        QSignalSpy restarts(d.dock.get(), &ProtocolDockWidget::restartProtocol);
        // Puts a known time on the display before each action. The minutes are not zero, so a
        // reading of 00.00.00 afterwards can only come from a reset.
        const auto runFrom = [&](int minutes) {
            display->onStartTimer(true, QTime(0, minutes, 0));
            QCOMPARE(display->reading(), QTime(0, minutes, 0).toString("hh.mm.ss"));
        };

        runFrom(5);
        d.dock->getButtons()[7]->click(); // start
        // Starting sets the elapsed time back to zero and emits one request. Stopping, below,
        // leaves the time as it was so that it can still be read.
        QCOMPARE(display->reading(), QString("00.00.00"));
        QCOMPARE(starts.count(), 1);

        runFrom(4);
        d.dock->getButtons()[9]->click(); // stop: the time stays
        QCOMPARE(display->reading(), QString("00.04.00"));
        QCOMPARE(stops.count(), 1);

        // A key press with its modifiers, and whether it has to start the protocol.
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            bool starts;
        };
        // Enter on the numeric pad arrives with KeypadModifier, so that modifier must not block
        // the start. Shift blocks it for both keys.
        const Key keys[] = {
            {Qt::Key_Return, Qt::NoModifier, true},
            {Qt::Key_Enter, Qt::KeypadModifier, true},
            {Qt::Key_Return, Qt::ShiftModifier, false},
            {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false},
            {Qt::Key_Space, Qt::NoModifier, false},
        };
        for (const Key& key : keys) {
            runFrom(3);
            const int before = starts.count();
            QTest::keyClick(d.dock.get(), key.key, key.modifiers);
            // A key that does not start must also leave the display alone, so the count and the
            // reading are checked together.
            QCOMPARE(starts.count(), before + (key.starts ? 1 : 0));
            QCOMPARE(display->reading(), key.starts ? QString("00.00.00") : QString("00.03.00"));
        }

        runFrom(2);
        // The restart is called directly as a slot; it has to pass the request on and reset the
        // time from 2 minutes to zero.
        d.dock->onRestartProtocol(true);
        QCOMPARE(restarts.count(), 1);
        QCOMPARE(display->reading(), QString("00.00.00"));
    }

    void aDigitShortcutStartsTheBoundProtocolOfTheVisibleListOnly()
    {
        Dock d;
        d.window.show();
        // Qt delivers a window shortcut only while its window is active, so the test waits for
        // that before it sends keys.
        QVERIFY(QTest::qWaitForWindowActive(&d.window));
        TimerDisplay* display = d.dock->getTimerDisplay();
        // Seven minutes on the display show whether the shortcut touches the elapsed time.
        display->onStartTimer(true, QTime(0, 7, 0));
        QSignalSpy voltageStarts(d.voltage(), &ProtocolList::startProtocolRequest);
        QSignalSpy currentStarts(d.current(), &ProtocolList::startProtocolRequest);
        QSignalSpy dockStarts(d.dock.get(), &ProtocolDockWidget::startProtocol);
        for (ProtocolWidget* protocol : d.voltage()->getProtocolWidgets()) {
            protocol->setStatus(0);
        }

        QTest::keyClick(&d.window, Qt::Key_3, Qt::ControlModifier);
        // Digit 3 is bound in both lists, but just the visible voltage list may answer. Its
        // protocol is V1, in row 1.
        QCOMPARE(voltageStarts.count(), 1);
        QCOMPARE(voltageStarts.at(0).at(0).value<ProtocolWidget*>(),
            d.voltage()->getProtocolWidgets()[1]);
        // The shortcut also selects the protocol it starts, so the selection and the request
        // agree.
        QCOMPARE(d.voltage()->currentItem(),
            static_cast<QListWidgetItem*>(d.voltage()->getProtocolWidgets()[1]));
        QCOMPARE(currentStarts.count(), 0);
        // The request comes from the list. The dock's own startProtocol signal, which the start
        // button emits, stays silent, and so the time is not reset.
        QCOMPARE(dockStarts.count(), 0);
        QCOMPARE(display->reading(), QString("00.07.00"));

        // An unbound digit starts nothing.
        QTest::keyClick(&d.window, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(voltageStarts.count(), 1);

        d.dock->onSetClampingModality(CurrentClamp);
        QTest::keyClick(&d.window, Qt::Key_3, Qt::ControlModifier);
        // After the switch the same key reaches C0, in row 0 of the current list, and the voltage
        // list stays at its one request.
        QCOMPARE(voltageStarts.count(), 1);
        QCOMPARE(currentStarts.count(), 1);
        QCOMPARE(currentStarts.at(0).at(0).value<ProtocolWidget*>(),
            d.current()->getProtocolWidgets()[0]);
    }

    void goingAwayMergesBothListsIntoLast()
    {
        {
            // The inner block ends the life of the dock, which is what writes the file. Reading
            // the file inside the block would come too early.
            Dock d;
            d.voltage()->setCurrentItem(d.voltage()->item(0));
            d.voltage()->onRemoveProtocol();
            d.current()->setCurrentItem(d.current()->item(1));
            d.current()->onCopyProtocol();
            // Checked before the block ends, so the two pauses of 100 do not include anything that
            // happens while the dock goes.
            QCOMPARE(d.pauses.pauses, (std::vector<int>{100, 100}));
        }
        const YAML::Protocols saved = readProtocols(protocolPath("last"));
        // The removed V0 is gone from the file and V1 keeps its digit 3.
        QCOMPARE(describe(saved.voltageProtocols), QStringList{"V1(3)"});
        // The current list was hidden throughout and is still saved. The copy stands after C1.
        QCOMPARE(describe(saved.currentProtocols), (QStringList{"C0(3)", "C1", "Copy of C1"}));
    }

private:
    std::unique_ptr<GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolDockWidgetTest)
#include "ProtocolDockWidgetTest.moc"
