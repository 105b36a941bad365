// The protocol property panel: the rows a protocol builds into the shared
// dialog, the dispatchers that mirror every panel change into the editor's
// widgets, OK with the name check, Cancel restoring, the close question
// through the modal seam, and the range rows that re-range the holding.
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/GapfreeProtocolWidget.h"
#include "view/protocol/ProtocolCtrlDispatcher.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/ProtocolPropertyDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using tavu_test::FakeEditorFactory;
using tavu_test::FakeProtocolEditor;
using tavu_test::ProtocolEditorDevice;

namespace {

// Shared by the dialogs in this file; the holding rows under test take their limits from the
// device's voltage and current ranges instead.
const RangedMeasurement_t TimeRange(0.5, 10000.0, 0.5, PrefixMilli, "s");

// A device with two ranges of each kind and two sampling rates.
void giveTwoOfEach(ProtocolEditorDevice& device)
{
    // The two ranges differ in limit and in prefix, so a switch shows in both the spin box and the
    // unit label: 200 with "mV" against 1 with " V".
    device.vcVoltageRanges = {RangedMeasurement_t(-200.0, 200.0, 0.125, PrefixMilli, "V"),
        RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V")};
    device.vcCurrentRanges = {RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"),
        RangedMeasurement_t(-20.0, 20.0, 0.001, PrefixNano, "A")};
    device.ccCurrentRanges = {RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A"),
        RangedMeasurement_t(-20.0, 20.0, 0.5, PrefixNano, "A")};
    device.ccVoltageRanges = {RangedMeasurement_t(-1000.0, 1000.0, 0.125, PrefixMilli, "V"),
        RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V")};
    device.samplingRates
        = {Measurement_t(10.0, PrefixKilo, "Hz"), Measurement_t(20.0, PrefixKilo, "Hz")};
}

// Members are declared in the order they depend on each other: the protocol's constructor gets its
// editor from the factory, and the dialog is a child of the window. Reverse destruction takes the
// dialog before the window, so the window finds no child left to delete a second time.
struct Panel {
    explicit Panel(bool voltageClamp = true, bool twoOfEach = true)
    {
        // Has to come before the dialog and the protocol are built: the dialog's constructor is
        // given the front of vcVoltageRanges, and the combos need the second entries the tests
        // select.
        if (twoOfEach) {
            giveTwoOfEach(device);
        }
        // Inside a window, as in the dock.
        dialog = std::make_unique<ProtocolPropertyDialog>(
            &device, TimeRange, device.vcVoltageRanges.front(), &window);
        if (voltageClamp) {
            protocol = std::make_unique<EpisodicVoltageProtocolWidget>(&device, "p", dialog.get());
        } else {
            protocol = std::make_unique<EpisodicCurrentProtocolWidget>(&device, "p", dialog.get());
        }
        // Taken right after the protocol is made, because last() names the newest editor. Another
        // protocol built in between would hand this fixture the wrong one.
        editor = editors.last();
    }
    ~Panel()
    {
        // The protocol goes while the dialog still lives: destroying it with an open panel empties
        // the dialog's grid and button row and hides the dialog.
        protocol.reset();
        dialog.reset();
    }
    // Gives null for an empty cell and for a widget of another type, so naming T also checks what
    // kind of widget the row holds.
    template <typename T> T* at(int row, int column) const
    {
        QLayoutItem* item = dialog->getControlsGrid()->itemAtPosition(row, column);
        return item != nullptr ? qobject_cast<T*>(item->widget()) : nullptr;
    }
    // Counts layout items, hidden ones included, so equal counts before and after a call mean that
    // no row was added or removed, whatever is visible.
    int widgetsInGrid() const { return dialog->getControlsGrid()->count(); }

    FakeEditorFactory editors;
    ProtocolEditorDevice device;
    QWidget window;
    std::unique_ptr<ProtocolPropertyDialog> dialog;
    std::unique_ptr<ProtocolWidget> protocol;
    FakeProtocolEditor* editor = nullptr;
};

// Clicks the button of that text in the message box the seam is given.
std::function<int(QDialog&)> answer(const QString& text)
{
    // The text is captured by value, since the returned function is called after the argument may
    // be gone. In the close test the QString is a temporary made from a const char*.
    return [text](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        // A dialog that is not a message box gets 0, the value of QDialog::Rejected.
        if (box == nullptr) {
            return 0;
        }
        for (QAbstractButton* button : box->buttons()) {
            // A text that matches no button clicks nothing, and the box then reports the result it
            // had. The close test uses the empty text this way to stand for a box closed without a
            // button.
            if (button->text() == text) {
                button->click();
            }
        }
        return box->result();
    };
}

} // namespace

class ProtocolPropertyPanelTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests and init() before each of them. By then
    // QTEST_MAIN has created the application, which widgets need.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init() { env->reset(); }

    void theDialogIsLaidOutAndStartsHidden()
    {
        ProtocolEditorDevice device;
        ProtocolPropertyDialog dialog(&device, TimeRange, device.vcVoltageRanges.front());
        QVERIFY(dialog.isHidden());
        QVERIFY(dialog.getPreview()->isMinimal());
        QCOMPARE(dialog.getControlsGrid()->columnStretch(0), 3);
        QCOMPARE(dialog.getControlsGrid()->columnStretch(2), 1);
        QCOMPARE(dialog.findChild<QGroupBox*>()->title(), QString("Protocol properties panel"));
        // Filled beforehand so the check sees the name being overwritten: with no protocol shown,
        // getShownName returns false and also empties the string.
        QString name = "x";
        QVERIFY(!dialog.getShownName(name));
        QCOMPARE(name, QString());
    }

    void openingShowsTheRowsOnceAndTheProtocol()
    {
        Panel p;
        // Set in the editor before opening, because the rows take their first values from the
        // editor's widgets: -70 shows up again in row 1 and 3 in row 3.
        p.editor->holdSpinBox->setValue(-70.0);
        p.editor->sweepsSpinBox->setValue(3);
        p.protocol->openPropertyPanel({"q"});
        QVERIFY(p.protocol->isPropertyPanelOpen());
        QVERIFY(!p.protocol->hasUnsavedChanges());
        // isHidden asks about the widget's own state. isVisible would also depend on the
        // surrounding window, which the test does not show.
        QVERIFY(!p.dialog->isHidden());
        QString shown;
        QVERIFY(p.protocol->getPropertyPanelProtocolName(shown));
        QCOMPARE(shown, QString("p"));
        QCOMPARE(p.at<QLabel>(0, 0)->text(), QString("Protocol ID"));
        QCOMPARE(p.at<QLineEdit>(0, 1)->text(), QString("p"));
        QCOMPARE(p.at<QLabel>(1, 0)->text(), QString("V-Hold"));
        QCOMPARE(p.at<QDoubleSpinBox>(1, 1)->value(), -70.0);
        QCOMPARE(p.at<QLabel>(1, 2)->text(), QString("mV"));
        QCOMPARE(p.at<QLabel>(2, 0)->text(), QString("V-Hold referenced"));
        QCOMPARE(p.at<QSpinBox>(3, 1)->value(), 3);
        QVERIFY(!p.at<QSpinBox>(3, 1)->isHidden());
        QCOMPARE(p.at<QLabel>(4, 0)->text(), QString("Set current range"));
        // Three entries: "None" and the two current ranges. In voltage clamp the current range is
        // not the stimulus range, so it may stay unset.
        QCOMPARE(p.at<QComboBox>(4, 1)->count(), 3);
        QCOMPARE(p.at<QLabel>(5, 0)->text(), QString("Set voltage range"));
        QCOMPARE(p.at<QLabel>(6, 0)->text(), QString("Set sampling rate"));
        QCOMPARE(p.at<QComboBox>(6, 1)->itemText(0), QString("None"));
        QVERIFY(p.dialog->getButtonRow()->count() == 2);
        QVERIFY(p.protocol->getPanelAcceptButton()->isDefault());
        QCOMPARE(p.editor->calls.count("onUpdateProtocol"), 1);

        // Opening the panel of the protocol already shown must change nothing. The count is
        // compared with the one just taken, so the check holds even if the number of rows changes,
        // and onUpdateProtocol stays at one call.
        const int widgets = p.widgetsInGrid();
        p.protocol->openPropertyPanel({"q"});
        QCOMPARE(p.widgetsInGrid(), widgets);
        QCOMPARE(p.dialog->getButtonRow()->count(), 2);
        QCOMPARE(p.editor->calls.count("onUpdateProtocol"), 1);
    }

    void rowsFollowTheModeAndTheCombos()
    {
        // A gap-free protocol has no sweeps; a voltage-clamp protocol whose
        // current combo holds "None" and one range shows no current row.
        FakeEditorFactory editors;
        // Left with its default single ranges, unlike the devices prepared by giveTwoOfEach, so
        // there is nothing to choose between in the range rows.
        ProtocolEditorDevice device;
        QWidget window;
        ProtocolPropertyDialog dialog(&device, TimeRange, device.vcVoltageRanges.front(), &window);
        GapfreeVoltageProtocolWidget gapFree(&device, "g", &dialog);
        gapFree.openPropertyPanel({});
        QGridLayout* grid = dialog.getControlsGrid();
        // The sweeps row is hidden but still built, which keeps the rows below it at the same
        // numbers in every mode.
        QVERIFY(grid->itemAtPosition(3, 1)->widget()->isHidden());
        // "None" and one range make two entries, yet the row stays hidden: the entry count alone
        // does not decide, as a combo with "None" needs two ranges to be shown.
        QCOMPARE(editors.last()->currentRangeComboBox->count(), 2);
        QVERIFY(grid->itemAtPosition(4, 0)->widget()->isHidden());
        QVERIFY(grid->itemAtPosition(4, 1)->widget()->isHidden());
        QVERIFY(grid->itemAtPosition(5, 1)->widget()->isHidden()); // one voltage range
        gapFree.onRejectPropertyDialog();

        // Current clamp, two ranges each: the current combo (no "None") is
        // shown, the voltage combo with "None" and two ranges is shown.
        Panel c(false);
        c.protocol->openPropertyPanel({});
        QCOMPARE(c.at<QLabel>(1, 0)->text(), QString("I-Hold"));
        QVERIFY(!c.at<QComboBox>(4, 1)->isHidden());
        QVERIFY(!c.at<QComboBox>(5, 1)->isHidden());
        QCOMPARE(c.at<QComboBox>(5, 1)->count(), 3);
    }

    void panelChangesReachTheEditorAtOnceAndCancelPutsThemBack()
    {
        Panel p;
        // These are the values Cancel has to bring back, so they must be in the editor before the
        // panel opens and its dispatchers remember them.
        p.editor->sweepsSpinBox->setValue(2);
        p.editor->holdSpinBox->setValue(-70.0);
        p.protocol->openPropertyPanel({});
        QSpinBox* sweeps = p.at<QSpinBox>(3, 1);
        // Two changes in a row, 5 and then 9, show that Cancel goes back to the value held at
        // opening: the editor ends at 2, not at the 5 that came before the last change.
        sweeps->setValue(5);
        QCOMPARE(p.editor->sweepsSpinBox->value(), 5);
        sweeps->setValue(9);
        QCOMPARE(p.editor->sweepsSpinBox->value(), 9);
        p.at<QDoubleSpinBox>(1, 1)->setValue(-50.0);
        QCOMPARE(p.editor->holdSpinBox->value(), -50.0);
        // click() acts as a user would and emits clicked as well as toggled, so the mirroring is
        // reached whichever of the two signals it listens to.
        p.at<QCheckBox>(2, 1)->click();
        QVERIFY(p.editor->holdRefCheckBox->isChecked());
        // Index 0 is "None", 1 is 10 kHz and 2 is 20 kHz, so this picks the second rate.
        p.at<QComboBox>(6, 1)->setCurrentIndex(2);
        QCOMPARE(p.editor->samplingRateComboBox->currentIndex(), 2);
        QVERIFY(p.protocol->hasUnsavedChanges());

        // The rows leave the grid with this click. The checks below therefore read the editor's
        // widgets and not the row pointer taken above.
        p.protocol->getPanelCancelButton()->click();
        QCOMPARE(p.editor->sweepsSpinBox->value(), 2);
        QCOMPARE(p.editor->holdSpinBox->value(), -70.0);
        QVERIFY(!p.editor->holdRefCheckBox->isChecked());
        QCOMPARE(p.editor->samplingRateComboBox->currentIndex(), 0);
        QVERIFY(!p.protocol->isPropertyPanelOpen());
        QCOMPARE(p.widgetsInGrid(), 0);
        QCOMPARE(p.dialog->getButtonRow()->count(), 0);
        QVERIFY(p.dialog->isHidden());
        QVERIFY(p.dialog->getShownProtocol() == nullptr);
    }

    void aTakenOrEmptyNameDisablesOk()
    {
        Panel p;
        // The list holds names that are already taken, and the panel refuses an exact match with
        // one of them. "Third" is there to be told apart from "third".
        p.protocol->openPropertyPanel({"other", "Third"});
        QLineEdit* name = p.protocol->getPanelNameEdit();
        QPushButton* ok = p.protocol->getPanelAcceptButton();
        QVERIFY(ok->isEnabled());
        name->setText("other");
        QVERIFY(!ok->isEnabled());
        name->setText("third"); // names compare case-sensitively
        QVERIFY(ok->isEnabled());
        name->setText("");
        QVERIFY(!ok->isEnabled());
        // A free name after a refused one has to enable OK again, so the button follows each edit
        // and does not stay off after the first refusal.
        name->setText("renamed");
        QVERIFY(ok->isEnabled());
        QVERIFY(p.protocol->getPanelCancelButton()->isEnabled());

        // A spy records what is emitted after its construction, so it is set up before the click.
        // The signal carries the old name first and the new one second.
        QSignalSpy renamed(p.protocol.get(), &ProtocolWidget::nameChanged);
        ok->click();
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), QString("p"));
        QCOMPARE(renamed.at(0).at(1).toString(), QString("renamed"));
        // The new name has to arrive in three places: the editor, the protocol and its list row.
        // The row text is the bare name because no shortcut is assigned.
        QCOMPARE(p.editor->name, QString("renamed"));
        QCOMPARE(p.protocol->getName(), QString("renamed"));
        QCOMPARE(p.protocol->text(), QString("renamed"));
        QVERIFY(!p.protocol->isPropertyPanelOpen());
        QVERIFY(p.dialog->isHidden());
    }

    void aNewStimulusRangeReRangesTheHolding()
    {
        Panel v;
        v.protocol->openPropertyPanel({});
        QDoubleSpinBox* holding = v.at<QDoubleSpinBox>(1, 1);
        QCOMPARE(holding->maximum(), 200.0);
        // In voltage clamp this combo is the stimulus combo and has no "None", so index 1 is the
        // second range, -1 to 1 V.
        v.at<QComboBox>(5, 1)->setCurrentIndex(1);
        QCOMPARE(v.editor->voltageRangeComboBox->currentIndex(), 1);
        QVERIFY(v.editor->calls.contains("onStimulusRangeSelected 1"));
        QCOMPARE(holding->maximum(), 1.0);
        QCOMPARE(holding->minimum(), -1.0);
        // The label joins prefix and unit. Without a prefix a space takes its place, so " V" is as
        // wide in characters as "mV".
        QCOMPARE(v.at<QLabel>(1, 2)->text(), QString(" V"));
        QVERIFY(v.protocol->hasUnsavedChanges());
        // The current range of a voltage-clamp protocol is no stimulus range.
        v.at<QComboBox>(4, 1)->setCurrentIndex(2);
        // This combo starts with "None", so index 2 is the second current range. The number also
        // differs from the 1 logged above, which lets the next check tell a wrong call apart.
        QCOMPARE(v.editor->currentRangeComboBox->currentIndex(), 2);
        QVERIFY(!v.editor->calls.contains("onStimulusRangeSelected 2"));

        Panel c(false);
        c.protocol->openPropertyPanel({});
        QDoubleSpinBox* iHold = c.at<QDoubleSpinBox>(1, 1);
        // Read from the spin box and not written as a number, since what matters is that choosing
        // a voltage range in current clamp leaves the holding limits alone.
        const double before = iHold->maximum();
        c.at<QComboBox>(5, 1)->setCurrentIndex(2);
        QCOMPARE(c.editor->voltageRangeComboBox->currentIndex(), 2);
        QCOMPARE(iHold->maximum(), before);
        // contains() on a string list compares whole entries, so the calls are joined to search
        // for the name with whatever index follows it.
        QVERIFY(!c.editor->calls.join(" ").contains("onStimulusRangeSelected"));
        // The current combo drives the stimulus in current clamp and has no "None": index 1 is the
        // range of -20 to 20 nA, and the holding's limit and unit follow it.
        c.at<QComboBox>(4, 1)->setCurrentIndex(1);
        QCOMPARE(iHold->maximum(), 20.0);
        QCOMPARE(c.at<QLabel>(1, 2)->text(), QString("nA"));
    }

    void closingAsksWhatToDoWithUnsavedChanges()
    {
        struct Case {
            const char* button;
            // What closePropertyPanel returns: 0 after saving, 1 after discarding or when there
            // was nothing to save, 2 when the user cancels and the panel stays open.
            int result;
            bool stillOpen;
            // The editor's sweeps afterwards. The panel enters 6; Save and Cancel leave it there,
            // while Discard and a box closed without a button return to the 1 held at opening.
            int sweeps;
        };
        // clang-format off
        const Case cases[] = {
            {"Cancel",  2, true,  6},
            {"Save",    0, false, 6},
            {"Discard", 1, false, 1},
            {"",        1, false, 1}, // closed without a button
        };
        // clang-format on
        for (const Case& c : cases) {
            // init() runs once for the whole test function, so each case clears the recorded
            // dialogs and the handler itself.
            env->reset();
            Panel p;
            p.protocol->openPropertyPanel({});
            p.at<QSpinBox>(3, 1)->setValue(6);
            QStringList texts;
            // texts is captured by reference, which works because closePropertyPanel runs the
            // handler before it returns. The texts are collected before the button is clicked.
            env->onDialog = [&texts, c](QDialog& dialog) {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                texts << box->text();
                for (QAbstractButton* button : box->buttons()) {
                    texts << button->text();
                }
                return answer(c.button)(dialog);
            };
            QCOMPARE(p.protocol->closePropertyPanel(), c.result);
            // The whole list is compared, which also proves that the question came once: a second
            // box would have appended its text and buttons again.
            QCOMPARE(texts,
                QStringList({"A protocol property panel with unsaved changes is currently "
                             "open.\nDo you want to save or discard the changes?",
                    "Save", "Discard", "Cancel"}));
            QCOMPARE(p.protocol->isPropertyPanelOpen(), c.stillOpen);
            QCOMPARE(p.editor->sweepsSpinBox->value(), c.sweeps);
        }
        // Without changes nothing is asked.
        env->reset();
        Panel quiet;
        quiet.protocol->openPropertyPanel({});
        // The same answer as for Discard, so a caller may go on in both cases and has to stop at
        // 2.
        QCOMPARE(quiet.protocol->closePropertyPanel(), 1);
        QVERIFY(env->dialogs.isEmpty());
        QVERIFY(!quiet.protocol->isPropertyPanelOpen());
    }

    void controlRowsMirrorIntoTheirControls()
    {
        Panel p;
        // Controls must be in the editor before the panel opens, as their rows are built then.
        // Rows 0 to 6 are the fixed ones, so the first control lands in row 7.
        p.editor->ctrlItems.push_back(createProtocolDropItem(1128, &p.device, nullptr, 0.0));
        p.editor->ctrlItems.push_back(createProtocolDropItem(1104, &p.device, nullptr, 0.0));
        p.editor->ctrlItems.push_back(createProtocolDropItem(1132, &p.device, nullptr, 0.0));
        // The static_cast relies on the type numbers above creating control items. The pointers
        // are borrowed; ctrlItems keeps the objects.
        auto* voltage = static_cast<ProtocolDropControlItem*>(p.editor->ctrlItems[0].get());
        auto* number = static_cast<ProtocolDropControlItem*>(p.editor->ctrlItems[2].get());
        const double keptVoltage = voltage->getValue();
        const int keptNumber = number->getCtrlIntValue();
        // The expected message has to be announced before the call that prints it. Its text is
        // compared exactly, line number included, and the test fails if it does not appear.
        QTest::ignoreMessage(
            QtDebugMsg, "src\\view\\protocol\\protocolwidget line 362: a control of no kind");
        p.protocol->openPropertyPanel({});
        QCOMPARE(p.at<QLabel>(7, 0)->text(), voltage->getCtrlName());
        auto* copy = p.at<QDoubleSpinBox>(7, 1);
        QCOMPARE(copy->value(), keptVoltage);
        // Column 2: the control's label text, its name and value ("%1: %2").
        QCOMPARE(p.at<QLabel>(7, 2)->text(), voltage->getCtrlName() + ": 100");
        // The item of no kind kept no row: the number control is next.
        QCOMPARE(p.at<QSpinBox>(8, 1)->value(), keptNumber);
        QCOMPARE(p.at<QLabel>(8, 2)->text(), number->getCtrlName() + ": 1");

        copy->setValue(42.5);
        QCOMPARE(voltage->getValue(), 42.5);
        QCOMPARE(p.at<QLabel>(7, 2)->text(), voltage->getCtrlName() + ": 42.5");
        // The control starts at 1, as the label above shows, so adding 3 gives the ": 4" expected
        // below.
        p.at<QSpinBox>(8, 1)->setValue(keptNumber + 3);
        QCOMPARE(number->getCtrlIntValue(), keptNumber + 3);
        QCOMPARE(p.at<QLabel>(8, 2)->text(), number->getCtrlName() + ": 4");
        // Calls the slot directly, without the Cancel button, and must restore the dropped
        // controls just as Cancel restores the fixed rows.
        p.protocol->onRejectPropertyDialog();
        QCOMPARE(voltage->getValue(), keptVoltage);
        QCOMPARE(number->getCtrlIntValue(), keptNumber);
    }

    void aDispatcherWhoseEditorWidgetIsGoneDoesNothing()
    {
        auto spinBox = std::make_unique<QSpinBox>();
        // Set before the dispatcher is built, because the dispatcher saves the value it finds at
        // construction: 4 is saved, 9 is written, and restoring brings 4 back.
        spinBox->setValue(4);
        auto combo = std::make_unique<QComboBox>();
        combo->addItems({"a", "b"});
        auto check = std::make_unique<QCheckBox>();
        auto box = std::make_unique<QDoubleSpinBox>();
        ProtocolSpinBoxCtrlDispatcher spin(spinBox.get());
        ProtocolComboBoxCtrlDispatcher choice(combo.get());
        ProtocolCheckBoxCtrlDispatcher flag(check.get());
        ProtocolDoubleSpinBoxCtrlDispatcher value(box.get());
        spin.onCtrlChanged(9);
        QCOMPARE(spinBox->value(), 9);
        spin.restoreSavedValue();
        QCOMPARE(spinBox->value(), 4);
        // From here the dispatchers outlive their widgets, as they would if an editor went away
        // while its panel was open.
        spinBox.reset();
        combo.reset();
        check.reset();
        box.reset();
        // There is nothing left to compare, so the test passes when these calls return without
        // touching the destroyed widgets.
        spin.onCtrlChanged(1);
        spin.restoreSavedValue();
        choice.onCtrlChanged(1);
        choice.restoreSavedValue();
        flag.onCtrlChanged(true);
        flag.restoreSavedValue();
        value.onCtrlChanged(2.5);
        value.restoreSavedValue();
    }

    void aProtocolDestroyedWithItsPanelOpenTakesThePanelDown()
    {
        Panel p;
        p.protocol->openPropertyPanel({});
        // Destroys the protocol with its panel still open. The fixture's editor pointer is not
        // used after this; the checks read the dialog alone, and the second reset in ~Panel finds
        // null.
        p.protocol.reset();
        QCOMPARE(p.widgetsInGrid(), 0);
        QCOMPARE(p.dialog->getButtonRow()->count(), 0);
        QVERIFY(p.dialog->isHidden());
        QVERIFY(p.dialog->getShownProtocol() == nullptr);
    }

    void theEditorRedrawsThePanelPreviewOfItsProtocol()
    {
        Panel p;
        // Gives the protocol something to draw. It is added before opening so that the preview has
        // curves as soon as the panel is up.
        p.editor->addItem(createProtocolDropItem(1102, &p.device, nullptr, 0.0));
        p.protocol->openPropertyPanel({});
        MinimalProtocolPreview* preview = p.protocol->getPropertyPanelPreview();
        QCOMPARE(preview, p.dialog->getPreview());
        QVERIFY(!preview->getCurves().empty());
        // The minimal preview publishes nothing of its own: the protocol's
        // drawing is the editor's.
        QCOMPARE(p.protocol->getTimingEntries()->size(), std::size_t(1));
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// A Q_OBJECT class defined in a .cpp file needs its moc file included after it; without that the
// meta object, and with it the list of test slots, is missing.
QTEST_MAIN(ProtocolPropertyPanelTest)
#include "ProtocolPropertyPanelTest.moc"
