// What drop items do once they exist: list texts, accept, cancel, DELETE,
// holding and stimulus-range changes, control names, and the values the
// segment model reads from them.
#include "protocol/ProtocolExpansion.h"
#include "protocol/ProtocolItemCtrlManager.h"
#include "protocol/ProtocolXHoldItem.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"
#include "support/DecimalCommaLocale.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropStimulusItem.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/TestCtrlList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <vector>

using tavu_test::ProtocolEditorDevice;

namespace {

// What drop items need around them: a device, a list of controls and the manager that works on
// that list. The items are declared last and so destroyed first, while the device and the manager
// still exist.
struct Editor {
    ProtocolEditorDevice device;
    tavu_test::TestCtrlList list;
    ProtocolItemCtrlManager manager{&list};
    std::vector<std::unique_ptr<ProtocolDropItem>> items;

    // The item stays owned by the editor, and the pointer remains good when the vector grows,
    // because only the unique_ptr moves. Asking for a type that the item does not have gives
    // nullptr.
    template <typename T = ProtocolDropItem> T* make(int type, double holding = -70.0)
    {
        items.push_back(createProtocolDropItem(type, &device, &manager, holding));
        return dynamic_cast<T*>(items.back().get());
    }

    // A control also has to be added to the list, or the manager would not find it when names are
    // checked or selectors are filled.
    ProtocolDropControlItem* control(int type)
    {
        auto* item = make<ProtocolDropControlItem>(type);
        list.add(item);
        return item;
    }
};

// The cast is not checked, so the row must hold a double. Rows with whole numbers, such as the
// repetitions, are reached through their own spin box instead.
QDoubleSpinBox* box(ProtocolDropItemParam* param)
{
    return static_cast<ProtocolDropItemDoubleParam*>(param)->getSpinBox();
}

// Looks in the item's own dialog for a button with exactly this text, and gives nullptr when there
// is none.
QPushButton* button(ProtocolDropItem* item, const QString& text)
{
    for (QPushButton* b : item->getPropertyDialog()->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Sets the four stimulus rows as the user types them, then presses "OK".
void enter(ProtocolDropItem* item, std::vector<double> values)
{
    // The values go to the rows in this order: X0, X step, t0, t step. A shorter list leaves the
    // last rows alone, which is how items without a t step are filled; more than four values would
    // run past the array.
    ProtocolDropItemParam* rows[]
        = {item->getX0Param(), item->getXStepParam(), item->getT0Param(), item->getTStepParam()};
    for (std::size_t r = 0; r < values.size(); r++) {
        box(rows[r])->setValue(values[r]);
    }
    button(item, "OK")->click();
}

} // namespace

class ProtocolDropItemBehaviourTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init() { env->reset(); }

    void listTextsShowTheKeptValues()
    {
        Editor editor;
        // The time range is widened before the items are made so that the hold can take 1000000
        // ms. A spin box cuts what it is given to its maximum.
        editor.device.setTimeRange(RangedMeasurement_t(0.0, 2000000.0, 0.5, PrefixMilli, "s"));
        auto* step = editor.make(1102);
        enter(step, {-80.0, 10.0, 100.0, 0.0});
        auto* current = editor.make(1109, 0.0);
        enter(current, {0.5, 0.0, 20.0});
        auto* hold = editor.make(1110);
        enter(hold, {0.0, 0.0, 1000000.0});
        auto* pn = editor.make<ProtocolDropXRepSeqScaledItem>(1119);

        // The same expectations are used before and after the locale changes, so a difference can
        // only come from the locale.
        const auto check = [&] {
            QCOMPARE(step->text(), QString("V0: -80, V step: 10, t0: 100, t step: 0"));
            QCOMPARE(current->text(), QString("I: 0.5, t: 20"));
            // Numbers are written with six significant digits at most. 1000000 would need seven,
            // so it turns into 1e+06.
            QCOMPARE(hold->text(), QString("t: 1e+06"));
            const QStringList lines = pn->text().split('\n');
            QCOMPARE(lines.size(), 2);
            // The leak holding starts 100 below the holding the item was made with: -70 - 100 =
            // -170.
            QCOMPARE(lines[0], QString("V hold leak: -170, scale: 5, rep: 4, "));
            QVERIFY(lines[1].startsWith("items: "));
        };
        check();

        // Rebuilt under a locale that writes a decimal comma, the texts stay.
        tavu_test::DecimalCommaLocale comma;
        QVERIFY(comma.available());
        // A default QLocale is a copy of the one in force, so it has to be taken before
        // setDefault() to be of use for the way back.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        for (ProtocolDropItem* item : {step, current, hold, static_cast<ProtocolDropItem*>(pn)}) {
            // The texts have to be built again here. Otherwise the check would just read the
            // strings made under the first locale.
            item->onSetString();
        }
        check();
        QLocale::setDefault(previous);
    }

    void okTakesTheValuesAndEmitsUpdateItem()
    {
        Editor editor;
        auto* step = editor.make(1102);
        // The spy is set before the values are typed: four changed rows and one "OK" must give a
        // single updateItem.
        QSignalSpy updates(step, &ProtocolDropItem::updateItem);
        step->getReceiveDataCheckBox()->setChecked(false);
        enter(step, {-80.0, 10.0, 50.0, 5.0});
        QCOMPARE(updates.count(), 1);
        QCOMPARE(step->getX0(), -80.0);
        QCOMPARE(step->getTStep(), 5.0);
        QVERIFY(!step->getReceiveData());

        // A rest never takes the flag.
        auto* rest = editor.make(1112);
        // The box is ticked by hand, and accepting still leaves the flag off for this kind of
        // item.
        rest->getReceiveDataCheckBox()->setChecked(true);
        rest->onAcceptPropertyDialog();
        QVERIFY(!rest->getReceiveData());
    }

    void cancelKeepsValueBoxAndText()
    {
        Editor editor;
        auto* step = editor.make(1102);
        enter(step, {-80.0, 10.0, 100.0, 0.0});
        // The spy starts after the first "OK", so the count of 0 below is about the cancelled
        // edits alone.
        QSignalSpy updates(step, &ProtocolDropItem::updateItem);
        box(step->getX0Param())->setValue(-20.0);
        step->getReceiveDataCheckBox()->setChecked(false);
        button(step, "Cancel")->click();
        QCOMPARE(step->getX0(), -80.0);
        // Cancel puts the kept values back into the rows as well. If -20 stayed in the box, the
        // next accept would take it.
        QCOMPARE(box(step->getX0Param())->value(), -80.0);
        QVERIFY(step->getReceiveDataCheckBox()->isChecked());
        QCOMPARE(step->text(), QString("V0: -80, V step: 10, t0: 100, t step: 0"));
        QCOMPARE(updates.count(), 0);

        // Escape rejects the dialog without "Cancel"; it throws the edits away
        // all the same, so a later accept does not take them.
        box(step->getX0Param())->setValue(-20.0);
        step->getPropertyDialog()->reject();
        // Setting the range already in force changes no limit but takes over what the rows hold.
        // An edit left behind by Escape would show up in getX0() as -20.
        step->setStimulusRange(step->getStimulusRange());
        QCOMPARE(step->getX0(), -80.0);

        auto* pn = editor.make<ProtocolDropXRepSeqScaledItem>(1119);
        pn->getPrecedingCheckBox()->setChecked(true);
        pn->getScaleFactorParam()->getSpinBox()->setValue(9);
        // The loop has rows and boxes of its own, and these have to go back as well: the scale
        // factor from 9 to 5 and the preceding box to off.
        pn->onRejectPropertyDialog();
        QVERIFY(!pn->getPrecedingCheckBox()->isChecked());
        QCOMPARE(pn->getScaleFactorParam()->getSpinBox()->value(), 5);
        pn->getAlternatingCheckBox()->setChecked(true);
        pn->onAcceptPropertyDialog();
        QVERIFY(pn->isAlternating());
        // Only the change made after the rejection is taken, which shows that the earlier edit
        // left nothing behind.
        QVERIFY(!pn->isPreceding());
    }

    void deleteAcceptsFirstThenAsksToBeDeleted()
    {
        Editor editor;
        auto* step = editor.make(1102);
        std::vector<double> seen;
        // The slot reads the item at the moment of the signal. Seeing 12 there proves that the
        // edit was accepted before the request went out; a check after the click could not tell
        // the order.
        QObject::connect(step, &ProtocolDropItem::protocolDropItemDeleteRequest, step,
            [&seen](ProtocolDropItem* item) { seen.push_back(item->getX0()); });
        QSignalSpy requests(step, &ProtocolDropItem::protocolDropItemDeleteRequest);
        box(step->getX0Param())->setValue(12.0);
        button(step, "DELETE")->click();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).value<ProtocolDropItem*>(), step);
        QCOMPARE(seen, std::vector<double>{12.0});
    }

    void openingRefreshesTheSelectorsAndRunsThePanelThroughTheSeam()
    {
        Editor editor;
        auto* step = editor.make(1102);
        // The control is made after the step, so the step's selectors do not have to know it yet.
        // Opening the dialog fills them again, and the control then stands in row 1.
        auto* control = editor.control(1128);
        step->openPropertyDialog();
        // The environment records the title of each dialog, so the panel can be checked without a
        // user to close it.
        QCOMPARE(env->dialogs, QStringList{"V step t step property panel"});
        QCOMPARE(step->getX0Param()->getCtrlComboBox()->itemText(1), control->getCtrlName());
        control->openPropertyDialog();
        QCOMPARE(env->dialogs.last(), QString("Voltage control property panel"));
    }

    void aStimulusRangeChangeLimitsUnboundValues()
    {
        // A new stimulus range and the value that 150 has to become under it.
        struct Case {
            double min, max;
            double kept;
        };
        // A value may be as large as the span of the range, in either direction. A range of -100
        // to 100 spans 200, so 150 stays. A range of -50 to 50 spans 100, so 150 becomes 100 and
        // the step goes from -150 to -100.
        for (const Case& c : {Case{-100.0, 100.0, 150.0}, Case{-50.0, 50.0, 100.0}}) {
            Editor editor;
            auto* step = editor.make(1102);
            enter(step, {150.0, -150.0, 100.0, 0.0});
            QSignalSpy updates(step, &ProtocolDropItem::updateItem);
            step->setStimulusRange(RangedMeasurement_t(c.min, c.max, 0.5, PrefixMilli, "V"));
            QCOMPARE(step->getX0(), c.kept);
            QCOMPARE(step->getXStep(), -c.kept);
            QCOMPARE(box(step->getX0Param())->maximum(), c.max - c.min);
            QCOMPARE(box(step->getXStepParam())->minimum(), c.min - c.max);
            QCOMPARE(step->text(),
                QString("V0: %1, V step: %2, t0: 100, t step: 0").arg(c.kept).arg(-c.kept));
            // Two rows were limited, yet the change is reported once.
            QCOMPARE(updates.count(), 1);
        }

        Editor editor;
        auto* ramp = editor.make(1115, 0.0);
        ramp->setStimulusRange(RangedMeasurement_t(-100.0, 100.0, 1.0, PrefixPico, "A"));
        // The new range brings its own unit, and the labels of both stimulus rows have to follow
        // it.
        QCOMPARE(ramp->getX0Param()->getUnitLabel()->text(), QString("pA"));
        QCOMPARE(ramp->getXStepParam()->getUnitLabel()->text(), QString("pA"));

        auto* pn = editor.make<ProtocolDropXRepSeqScaledItem>(1119);
        pn->setStimulusRange(RangedMeasurement_t(-50.0, 50.0, 1.0, PrefixMilli, "V"));
        // The leak holding obeys the same limit: -170 lies outside a span of 100 and becomes -100.
        QCOMPARE(pn->getLeakHolding(), -100.0);
        QCOMPARE(box(pn->getLeakHoldingParam())->maximum(), 100.0);

        auto* voltage = editor.control(1128);
        voltage->setStimulusRange(RangedMeasurement_t(-20.0, 20.0, 1.0, PrefixMilli, "V"));
        // The control held 100 and the range spans 20 + 20 = 40, so the value is cut to 40 and the
        // text is written anew.
        QCOMPARE(voltage->getValue(), 40.0);
        QCOMPARE(voltage->text(), voltage->getCtrlName() + ": 40");
        auto* time = editor.control(1130);
        time->setStimulusRange(RangedMeasurement_t(-20.0, 20.0, 1.0, PrefixMilli, "V"));
        // A time control holds no stimulus, so its 100 ms must pass through a stimulus range
        // change untouched.
        QCOMPARE(time->getValue(), 100.0);
        QCOMPARE(time->getLabelText(), QString("ms"));
    }

    void holdsAndRepeatsFollowTheHoldingAndPnLoopsDoNot()
    {
        Editor editor;
        auto* hold = editor.make(1110);
        auto* repeat = editor.make<ProtocolDropXRepSeqScaledItem>(1121);
        auto* pn = editor.make<ProtocolDropXRepSeqScaledItem>(1119);
        auto* step = editor.make(1102);
        for (ProtocolDropItem* item : {hold, static_cast<ProtocolDropItem*>(repeat),
                 static_cast<ProtocolDropItem*>(pn), step}) {
            item->onUpdateHold(-50.0);
            // Every item takes note of the new holding, whether or not its own values depend on
            // it.
            QCOMPARE(item->getHolding(), -50.0);
        }
        QCOMPARE(hold->getX0(), -50.0);
        QCOMPARE(repeat->getLeakHolding(), -50.0);
        // The P/N loop keeps the -170 it got when it was made, although the holding it came from
        // is now -50. The step keeps its X0 of 30 for the same reason: both are values of their
        // own.
        QCOMPARE(pn->getLeakHolding(), -170.0);
        QCOMPARE(step->getX0(), 30.0);
    }

    void loopsReportTheirRepetitions()
    {
        Editor editor;
        auto* repeat = editor.make<ProtocolDropXRepSeqScaledItem>(1122, 0.0);
        auto* endless = editor.make(1125);
        auto* pn = editor.make(1119);
        auto* stepped = editor.make(1123);
        QCOMPARE(repeat->getRepetitions(), 3);
        // An endless loop answers -1, so code that counts with the repetitions has to treat that
        // value apart.
        QCOMPARE(endless->getRepetitions(), -1);
        QCOMPARE(pn->getRepetitions(), 4);
        QCOMPARE(stepped->getRepetitions(), 3);
        repeat->getRepetitionsParam()->getSpinBox()->setValue(10);
        repeat->onAcceptPropertyDialog();
        // A repeat loop answers one less than its row shows: 10 in the row gives 9, and the first
        // 3 above stands for a row of 4. The text keeps the 10. A P/N loop subtracts nothing: its
        // row of 4 gives 4.
        QCOMPARE(repeat->getRepetitions(), 9);
        QCOMPARE(repeat->text(), QString("rep: 10, items: 3, I rest: 0, t rest: 0"));
    }

    void theSegmentModelReadsItemsThroughTheirOwnType()
    {
        // Every item answers the four values and the loop fields itself: a
        // loop read through the common type gives its own fields.
        Editor editor;
        auto* step = editor.make(1102);
        enter(step, {-80.0, 10.0, 50.0, 5.0});
        step->getReceiveDataCheckBox()->setChecked(false);
        step->onAcceptPropertyDialog();
        // This box is ticked after the last accept and the segment still sees it, so it is read
        // directly. The receive flag above needed the accept.
        static_cast<ProtocolDropStimulusItem*>(step)->getStimulusHalfCheckBox()->setChecked(true);
        // The second argument is added to the stimulus: -80 + 5 = -75. The step of 10 and both
        // times are passed on as they are.
        const ProtocolXStepTStepItem stepSegment(*step, 5.0, 1);
        QCOMPARE(stepSegment.value0, -75.0);
        QCOMPARE(stepSegment.value1, 10.0);
        QCOMPARE(stepSegment.time0, 50.0);
        QCOMPARE(stepSegment.tStep, 5.0);
        QVERIFY(!stepSegment.receiveData);
        QVERIFY(stepSegment.stimulusHalf);

        auto* hold = editor.make(1110);
        const ProtocolXHoldItem holdSegment(*hold, 1);
        // A hold takes the holding as its value, here the -70 that make() uses by default.
        QCOMPARE(holdSegment.value0, -70.0);
        QCOMPARE(holdSegment.time0, 100.0);

        const ProtocolXSinItem sine(*editor.make(1116), 0.0, 2);
        QCOMPARE(sine.value0, -70.0);
        QCOMPARE(sine.value1, 30.0);
        QCOMPARE(sine.time0, 10.0);
        const ProtocolXRampItem ramp(*editor.make(1114), 0.0, 3);
        QCOMPARE(ramp.value1, 30.0);

        // The loop is filled through its own type and read through the common one. The getters
        // have to be virtual for this: otherwise the segment model would get the answers of the
        // base class.
        ProtocolDropItem* loop = editor.make(1120, 0.0);
        auto* pn = static_cast<ProtocolDropXRepSeqScaledItem*>(loop);
        pn->getRestStimulusParam()->setValue(-1.5);
        pn->getRestTimeParam()->setValue(5.0);
        pn->getReversedCheckBox()->setChecked(true);
        pn->onAcceptPropertyDialog();
        // A loop has no t step, and this getter answers its rest stimulus instead. Code that reads
        // getTStep() has to know which kind of item it holds.
        QCOMPARE(loop->getTStep(), -1.5);
        QCOMPARE(loop->getRestTime(), 5.0);
        QCOMPARE(loop->getLeakHolding(), -1.0);
        QCOMPARE(loop->getScaleFactor(), 5);
        QCOMPARE(loop->getItemsNum(), 3);
        QCOMPARE(loop->getRepetitions(), 4);
        QVERIFY(loop->isReversed());
        QVERIFY(!loop->isStimulusHalfOn());

        // A kind without a row answers 0.
        QCOMPARE(editor.make(1114)->getTStep(), 0.0);
        QCOMPARE(editor.make(1128)->getX0(), 0.0);
        // An item that is not a loop counts as running once, so its answer is 1 and not 0.
        QCOMPARE(editor.make(1102)->getRepetitions(), 1);
    }

    void theExpansionRunsOnTheItems()
    {
        // [step A, step B, repeat (Repetitions 3, 2 items, rest -10 for 5 ms)]
        // at holding -70, referenced: A, B and a rest of -80 pointing to A.
        Editor editor;
        // The loop counts its items backwards from its own place, so A and B have to come before
        // it in the list.
        auto* a = editor.make(1102);
        enter(a, {-30.0, 0.0, 10.0, 0.0});
        auto* b = editor.make(1108);
        enter(b, {-50.0, 0.0, 20.0});
        auto* repeat = editor.make<ProtocolDropXRepSeqScaledItem>(1121);
        repeat->getRepetitionsParam()->getSpinBox()->setValue(3);
        repeat->getItemsNumParam()->getSpinBox()->setValue(2);
        repeat->getRestStimulusParam()->getSpinBox()->setValue(-10.0);
        repeat->getRestTimeParam()->getSpinBox()->setValue(5.0);
        repeat->onAcceptPropertyDialog();

        std::vector<ProtocolPhase> phases;
        // The phases have to be in the order of the items, since the loop applies to the two
        // phases just before it.
        for (ProtocolDropItem* item : {a, b, static_cast<ProtocolDropItem*>(repeat)}) {
            phases.push_back(item->toProtocolPhase());
        }
        const ProtocolExpansion expansion = expandProtocolPhases(phases, -70.0, true, 16);
        QCOMPARE(static_cast<int>(expansion.status), 0);
        QCOMPARE(expansion.segments.size(), std::size_t(3));
        const ProtocolItem& rest = *expansion.segments[2];
        // With referenced values the holding is added: -70 - 30 = -100 for A, and -70 - 10 = -80
        // for the rest.
        QCOMPARE(expansion.segments[0]->value0, -100.0);
        QCOMPARE(expansion.segments[1]->time0, 20.0);
        QCOMPARE(rest.value0, -80.0);
        QCOMPARE(rest.time0, 5.0);
        // After the rest the protocol goes back to segment 0, which closes the loop.
        QCOMPARE(rest.nextItemIdx, 0);
        for (const auto& segment : expansion.segments) {
            // The segments carry the full number of passes, 3 as in the row, and not the reduced
            // number that getRepetitions() gives for a repeat.
            QCOMPARE(segment->repetitions, 3);
        }

        // A P/N loop through the same road: one copy per source segment.
        auto* pn = editor.make<ProtocolDropXRepSeqScaledItem>(1119);
        pn->getItemsNumParam()->getSpinBox()->setValue(1);
        pn->getScaleFactorParam()->getSpinBox()->setValue(4);
        pn->getLeakHoldingParam()->getSpinBox()->setValue(-80.0);
        pn->onAcceptPropertyDialog();
        const ProtocolExpansion pnExpansion
            = expandProtocolPhases({a->toProtocolPhase(), pn->toProtocolPhase()}, -70.0, false, 16);
        QCOMPARE(static_cast<int>(pnExpansion.status), 0);
        QCOMPARE(pnExpansion.segments.size(), std::size_t(2));
        // The values are not referenced here, so A stands at -30, which is 40 above the holding of
        // -70. Divided by the scale factor 4 this is 10, and added to the leak holding of -80 it
        // gives -70.
        QCOMPARE(pnExpansion.segments[1]->value0, -70.0);
        // The number of repetitions was left at its default of 4. The P/N copy has its own count.
        QCOMPARE(pnExpansion.segments[1]->repetitions, 4);
    }

    void controlsTakeNameAndValueAndPassChangesOnAtOnce()
    {
        Editor editor;
        auto* control = editor.control(1128);
        // valueChanged exists for double and for int, so the overload has to be named to take its
        // address.
        QSignalSpy doubles(control, QOverload<double>::of(&ProtocolDropControlItem::valueChanged));
        QSignalSpy updates(control, &ProtocolDropItem::updateItem);
        control->getValueSpinBox()->setValue(-30.0);
        QCOMPARE(doubles.count(), 1);
        QCOMPARE(doubles.at(0).at(0).toDouble(), -30.0);
        // The signal goes out while the user is still editing, but the kept value stays at 100
        // until the dialog is accepted. Receivers must take the value from the signal and not from
        // getValue().
        QCOMPARE(control->getValue(), 100.0);
        control->getNameEdit()->setText("pulse");
        control->onAcceptPropertyDialog();
        QCOMPARE(doubles.count(), 1); // accepting emits nothing more
        QCOMPARE(updates.count(), 1);
        QCOMPARE(control->getCtrlName(), QString("pulse"));
        QCOMPARE(control->text(), QString("pulse: -30"));

        control->getNameEdit()->setText("other");
        control->getValueSpinBox()->setValue(12.0);
        control->onRejectPropertyDialog();
        // Rejecting returns both the name and the value to the last accepted ones, pulse and -30,
        // and not to those the control was made with.
        QCOMPARE(control->getNameEdit()->text(), QString("pulse"));
        QCOMPARE(control->getValueSpinBox()->value(), -30.0);
        QCOMPARE(control->getCtrlName(), QString("pulse"));

        auto* number = editor.control(1132);
        QSignalSpy ints(number, QOverload<int>::of(&ProtocolDropControlItem::valueChanged));
        number->getIntSpinBox()->setValue(7);
        QCOMPARE(ints.count(), 1);
        number->onAcceptPropertyDialog();
        // The whole number can be read through the common control type and through its own type,
        // and the two have to agree.
        QCOMPARE(number->getCtrlIntValue(), 7);
        QCOMPARE(static_cast<ProtocolDropNaturalNumControlItem*>(number)->getValue(), 7);
        QCOMPARE(number->text(), number->getCtrlName() + ": 7");
    }

    void aControlNameThatWouldBreakBindingsIsRefused()
    {
        Editor editor;
        auto* first = editor.control(1128);
        auto* second = editor.control(1130);
        const QString secondName = second->getCtrlName();
        // A name that has to be refused and a part of the message that explains why.
        struct Case {
            QString name;
            const char* reason;
        };
        const Case cases[] = {{first->getCtrlName(), "Another control is already named"},
            {"- pulse", "cannot start with"}, {"<No controls>", "cannot be a control name"}};
        for (const Case& c : cases) {
            // A new spy for each case keeps the counts apart.
            QSignalSpy updates(second, &ProtocolDropItem::updateItem);
            second->getNameEdit()->setText(c.name);
            // A valid value is typed along with the bad name. The accept is refused as a whole, so
            // the value has to stay at 100 as well.
            second->getValueSpinBox()->setValue(55.0);
            second->onAcceptPropertyDialog();
            QCOMPARE(second->getCtrlName(), secondName);
            QCOMPARE(second->getValue(), 100.0);
            QCOMPARE(updates.count(), 0);
            QVERIFY(!second->getNameErrorLabel()->isHidden());
            QVERIFY2(second->getNameErrorLabel()->text().contains(c.reason),
                qPrintable(second->getNameErrorLabel()->text()));
        }
        // A free name is taken and the reason goes away.
        second->getNameEdit()->setText("gap");
        // This follows three refusals, so it also shows that an earlier refusal does not block a
        // later accept.
        second->onAcceptPropertyDialog();
        QCOMPARE(second->getCtrlName(), QString("gap"));
        QVERIFY(second->getNameErrorLabel()->isHidden());
        // The name in force is always kept, even one a file gave twice.
        first->getNameEdit()->setText(first->getCtrlName());
        // The check for taken names must leave out the control itself. Without that, accepting a
        // mere change of value would be refused because of its own name.
        first->getValueSpinBox()->setValue(5.0);
        first->onAcceptPropertyDialog();
        QCOMPARE(first->getValue(), 5.0);
    }

    void analysesCheckTheirTimePointsAndReportChanges()
    {
        Editor editor;
        auto* noise = editor.make<ProtocolDropAnalysisItem>(1134);
        QSignalSpy changes(noise, &ProtocolDropItem::analysisChanged);
        QSignalSpy updates(noise, &ProtocolDropItem::updateItem);
        // Three empty places are enough here: what counts is that numbers 1 to 3 can be chosen.
        // With null cursors the order and loop checks raise no objection.
        const std::vector<ProtocolCursor*> cursors(3, nullptr);
        noise->setCursors(&cursors);
        noise->getTimePointParams()[0]->getCursorComboBox()->setCurrentIndex(1);
        noise->onAcceptPropertyDialog();
        // The second time point has no cursor yet, so the analysis is incomplete even though the
        // first one is set.
        QCOMPARE(noise->text(), QString("Cursors not set"));
        QCOMPARE(noise->toolTip(),
            QString("One or more of the required cursors\nhaven't been set for this analysis"));
        noise->getTimePointParams()[1]->getCursorComboBox()->setCurrentIndex(3);
        noise->onAcceptPropertyDialog();
        QCOMPARE(noise->text(), QString("H0: cursors 1-3"));
        // Both accepts are reported, the incomplete one too. They come as analysisChanged and not
        // as updateItem, so listeners can tell a change of analysis from a change of the protocol.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(updates.count(), 0);
        noise->setEnabled(false);
        // Disabling the item replaces the text of an analysis whose cursors are all set.
        QCOMPARE(noise->text(), QString("Invalid protocol"));
        noise->clearToolTip();
        QCOMPARE(noise->toolTip(), QString());
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolDropItemBehaviourTest)
#include "ProtocolDropItemBehaviourTest.moc"
