// Parameter rows of drop items: the control selector, binding through the
// control binder, accept, restore, and the time-point selectors.
#include "protocol/ProtocolItemCtrlManager.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/TestCtrlList.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>
#include <vector>

using tavu_test::ProtocolEditorDevice;

namespace {

// Texts come back in index order, so a position in the result is also the index to pass to
// setCurrentIndex or choose.
QStringList entries(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); i++) {
        texts << box->itemText(i);
    }
    return texts;
}

// Enabled state belongs to the model's item, and QComboBox has no getter for it. The lookup relies
// on the box keeping the QStandardItemModel that QComboBox creates by default.
bool entryEnabled(const QComboBox* box, int index)
{
    const auto* model = qobject_cast<const QStandardItemModel*>(box->model());
    return model->item(index)->isEnabled();
}

// An editor's worth of binding: a device, a control list and its binder.
struct Editor {
    ProtocolEditorDevice device;
    tavu_test::TestCtrlList list;
    // The list is declared above the manager, so it is already constructed when its address is
    // taken here.
    ProtocolItemCtrlManager manager{&list};
    // Declared last and so destroyed first: the items go while the manager, list and device whose
    // addresses they were made with still exist.
    std::vector<std::unique_ptr<ProtocolDropItem>> items;

    // The Editor keeps ownership. The returned pointer stays valid until the Editor ends, because
    // growing the vector moves the unique_ptr objects and not the items they point to.
    ProtocolDropItem* make(int type, double holding = -70.0)
    {
        items.push_back(createProtocolDropItem(type, &device, &manager, holding));
        return items.back().get();
    }

    // A control of the kind's list-item type, renamed and valued.
    ProtocolDropControlItem* control(int type, const QString& name, double value)
    {
        // The cast is unchecked, so type must be one of the control kinds, 1128 to 1132.
        auto* item = static_cast<ProtocolDropControlItem*>(make(type));
        item->getNameEdit()->setText(name);
        // The natural number kind 1132 is edited in an integer box and has no double box. Its
        // value is truncated on the way in, so 3.0 becomes 3.
        if (item->getValueSpinBox() != nullptr) {
            item->getValueSpinBox()->setValue(value);
        } else {
            item->getIntSpinBox()->setValue(static_cast<int>(value));
        }
        // Accepting before adding puts the control into the list under its new name, the one the
        // selectors will show.
        item->onAcceptPropertyDialog();
        list.add(item);
        return item;
    }
};

// Unchecked downcast for voltage, current, time and frequency rows. The integer rows of the loop
// items are of another class and must not be passed here.
ProtocolDropItemDoubleParam* doubleParam(ProtocolDropItemParam* param)
{
    return static_cast<ProtocolDropItemDoubleParam*>(param);
}

// Selects a selector entry as the user does: the choice, then its activation.
void choose(ProtocolDropItemParam* param, int index)
{
    param->getCtrlComboBox()->setCurrentIndex(index);
    // Qt emits activated only when the user picks an entry. setCurrentIndex alone would move the
    // selection without the row reacting, so the handler is called directly.
    param->onCtrlWidgetActivated(index);
}

} // namespace

// Qt Test runs the private slots as separate tests in the order they are declared. They share
// nothing but env: each one builds its own Editor or its own selectors, so bindings do not carry
// over.
class ProtocolDropItemParamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    // Control number i, counted from 0, takes entries 2i + 1 (as it is) and 2i + 2 (negated),
    // after "<No controls>" at 0. With A and B, "- B" is therefore entry 4. T belongs to the time
    // kind and must stay out of the voltage row.
    void theSelectorListsEachControlAsItIsAndNegated()
    {
        Editor editor;
        editor.control(1128, "A", 10.0);
        editor.control(1128, "B", -5.0);
        editor.control(1130, "T", 30.0);
        ProtocolDropItem* step = editor.make(1102);
        ProtocolDropItemParam* x0 = step->getX0Param();
        x0->updateCtrlList();
        QCOMPARE(
            entries(x0->getCtrlComboBox()), (QStringList{"<No controls>", "A", "- A", "B", "- B"}));
        // A voltage may have either sign, so the negated entries can be chosen here as well.
        for (int i = 0; i < 5; i++) {
            QVERIFY(entryEnabled(x0->getCtrlComboBox(), i));
        }

        // A duration cannot go below zero: its negated entries cannot be chosen.
        ProtocolDropItemParam* t0 = step->getT0Param();
        t0->updateCtrlList();
        QCOMPARE(entries(t0->getCtrlComboBox()), (QStringList{"<No controls>", "T", "- T"}));
        QVERIFY(entryEnabled(t0->getCtrlComboBox(), 1));
        QVERIFY(!entryEnabled(t0->getCtrlComboBox(), 2));

        // The sine's frequency lists frequency controls only.
        editor.control(1131, "F", 50.0);
        // A sine keeps its oscillation frequency in the t0 row. That row must offer F and leave
        // out T, although it is reached through getT0Param.
        ProtocolDropItemParam* frequency = editor.make(1116)->getT0Param();
        frequency->updateCtrlList();
        QCOMPARE(entries(frequency->getCtrlComboBox()), (QStringList{"<No controls>", "F", "- F"}));

        // Without controls of its kind a row offers only "<No controls>".
        ProtocolDropItemParam* current = editor.make(1103)->getX0Param();
        current->updateCtrlList();
        QCOMPARE(entries(current->getCtrlComboBox()), QStringList{"<No controls>"});
        QVERIFY(current->getSpinBoxWidget()->isEnabled());
    }

    void choosingAControlShowsItsValueAndAcceptingBindsIt()
    {
        Editor editor;
        ProtocolDropControlItem* a = editor.control(1128, "A", 10.0);
        editor.control(1128, "B", -5.0);
        ProtocolDropItem* step = editor.make(1102);
        auto* x0 = doubleParam(step->getX0Param());
        x0->updateCtrlList();

        struct Case {
            int index;
            double shown;
        };
        // Entries 1 and 2 are A and its negation, 3 and 4 are B and its negation. B stands at -5,
        // so entry 4 shows 5.
        for (const Case& c : {Case{1, 10.0}, Case{2, -10.0}, Case{3, -5.0}, Case{4, 5.0}}) {
            choose(x0, c.index);
            QVERIFY(!x0->getSpinBox()->isEnabled());
            QCOMPARE(x0->getSpinBox()->value(), c.shown);
            // 30 is the first voltage a 1102 item starts with. Choosing changes only what the box
            // displays; the row's value waits for accept.
            QCOMPARE(x0->getValue(), 30.0); // shown, not kept
        }
        choose(x0, 0);
        QVERIFY(x0->getSpinBox()->isEnabled());

        // The negated A, accepted: the value follows A with the opposite sign,
        // and the list text follows the value.
        choose(x0, 2);
        step->onAcceptPropertyDialog();
        // QCOMPARE needs both sides to have one type, hence the cast to the base that getBoundCtrl
        // returns.
        QCOMPARE(x0->getBoundCtrl(), static_cast<ProtocolCtrl*>(a));
        QCOMPARE(x0->getValue(), -10.0);
        // Moving the control's spin box is enough to reach the bound row; the control's own panel
        // need not be accepted.
        a->getValueSpinBox()->setValue(30.0);
        QCOMPARE(x0->getValue(), -30.0);
        QCOMPARE(step->text(), QString("V0: -30, V step: 0, t0: 100, t step: 0"));

        // Reopening selects the bound entry and keeps the spin box disabled.
        x0->getCtrlComboBox()->setCurrentIndex(0);
        // The selector was moved to 0 without activation, so the binding still holds and the
        // refresh has to bring back entry 2, the negated A.
        x0->updateCtrlList();
        QCOMPARE(x0->getCtrlComboBox()->currentIndex(), 2);
        QVERIFY(!x0->getSpinBox()->isEnabled());

        // "<No controls>" accepted: the value stays and follows nothing.
        choose(x0, 0);
        step->onAcceptPropertyDialog();
        QVERIFY(x0->getBoundCtrl() == nullptr);
        // A row that still followed the negated A would now read -40 instead of the -30 it had
        // when it was released.
        a->getValueSpinBox()->setValue(40.0);
        QCOMPARE(x0->getValue(), -30.0);
    }

    void cancelKeepsTheBindingInForce()
    {
        Editor editor;
        ProtocolDropControlItem* a = editor.control(1128, "A", 10.0);
        ProtocolDropControlItem* b = editor.control(1128, "B", 20.0);
        ProtocolDropItem* step = editor.make(1102);
        auto* x0 = doubleParam(step->getX0Param());
        x0->updateCtrlList();
        choose(x0, 1);
        step->onAcceptPropertyDialog();
        QCOMPARE(x0->getValue(), 10.0);

        // B chosen, then "Cancel": still A, and the selector says so.
        choose(x0, 3);
        step->onRejectPropertyDialog();
        QCOMPARE(x0->getBoundCtrl(), static_cast<ProtocolCtrl*>(a));
        QCOMPARE(x0->getCtrlComboBox()->currentIndex(), 1);
        QVERIFY(!x0->getSpinBox()->isEnabled());
        // B moves first to show that the cancelled choice left no link, then A moves to show that
        // the earlier link still works.
        b->getValueSpinBox()->setValue(25.0);
        QCOMPARE(x0->getValue(), 10.0);
        a->getValueSpinBox()->setValue(15.0);
        QCOMPARE(x0->getValue(), 15.0);

        // An unbound row: a control chosen and cancelled leaves the row
        // unbound, its box enabled with its value, its selector on
        // "<No controls>" (so a stored protocol does not carry the choice).
        auto* xStep = doubleParam(step->getXStepParam());
        xStep->updateCtrlList();
        // Accepting makes 7 the row's own value, which is what cancel has to restore after B has
        // put its 25 into the box.
        xStep->getSpinBox()->setValue(7.0);
        step->onAcceptPropertyDialog();
        choose(xStep, 3);
        step->onRejectPropertyDialog();
        QVERIFY(xStep->getBoundCtrl() == nullptr);
        QVERIFY(xStep->getSpinBox()->isEnabled());
        QCOMPARE(xStep->getSpinBox()->value(), 7.0);
        QCOMPARE(xStep->getCtrlComboBox()->currentIndex(), 0);
    }

    void aBoundValueStaysWithinItsField()
    {
        // Bindings can come from a file or a negated choice; a duration or a
        // count must still not leave its field.
        Editor editor;
        ProtocolDropControlItem* time = editor.control(1130, "T", 30.0);
        ProtocolDropControlItem* number = editor.control(1132, "N", 3.0);
        ProtocolDropItem* step = editor.make(1102);
        editor.manager.updateTimeCtrls();
        auto* t0 = doubleParam(step->getT0Param());
        // The index counts as in the selector: 1 is T, 2 its negation. -30 lies below the
        // duration's minimum of 0, so the row holds 0, and it stays there when T grows to 5000.
        editor.manager.bindTimeCtrl(2, t0);
        QCOMPARE(t0->getValue(), 0.0);
        time->getValueSpinBox()->setValue(5000.0);
        time->onAcceptPropertyDialog();
        QCOMPARE(t0->getValue(), 0.0);
        editor.manager.bindTimeCtrl(1, t0);
        QCOMPARE(t0->getValue(), 5000.0);

        auto* pn = static_cast<ProtocolDropXRepSeqScaledItem*>(editor.make(1119));
        editor.manager.updateNaturalNumCtrls();
        editor.manager.bindNaturalNumCtrl(2, pn->getRepetitionsParam());
        // The negated N gives -3, which is raised to 1, the least count that the repetitions and
        // the scale factor accept.
        QCOMPARE(pn->getRepetitionsParam()->getValue(), 1);
        editor.manager.bindNaturalNumCtrl(2, pn->getScaleFactorParam());
        QCOMPARE(pn->getScaleFactorParam()->getValue(), 1);
        editor.manager.bindNaturalNumCtrl(1, pn->getScaleFactorParam());
        // 50 is a legal value for the control, whose range is 1 to 100, but the scale factor ends
        // at 20. The limit belongs to the row and not to the control.
        number->getIntSpinBox()->setValue(50);
        QCOMPARE(pn->getScaleFactorParam()->getValue(), 20);
        QCOMPARE(pn->getScaleFactor(), 20);
    }

    void aDeletedControlGivesItsRowsTheirOwnValuesBack()
    {
        Editor editor;
        ProtocolDropControlItem* a = editor.control(1128, "A", 10.0);
        ProtocolDropItem* step = editor.make(1102);
        auto* x0 = doubleParam(step->getX0Param());
        x0->getSpinBox()->setValue(55.0);
        x0->updateCtrlList();
        choose(x0, 1);
        step->onAcceptPropertyDialog();
        QCOMPARE(x0->getValue(), 10.0);
        // Rows are unbound before the control leaves the list, so no row still points to it once
        // it is gone.
        editor.manager.unbindControl(a);
        editor.list.remove(a);
        // The spin box shows the control's value while bound; the row takes
        // back what its box shows.
        QCOMPARE(x0->getValue(), x0->getSpinBox()->value());
        x0->updateCtrlList();
        QVERIFY(x0->getBoundCtrl() == nullptr);
        QVERIFY(x0->getSpinBox()->isEnabled());
    }

    void deletingAnItemForgetsTheBindingsOfItsRows()
    {
        struct Case {
            int type;
            // Member pointer to the manager's unbind method for the item family. The item is
            // passed as its ProtocolCtrlParamHolder base.
            void (ProtocolItemCtrlManager::*unbind)(const ProtocolCtrlParamHolder*);
        };
        const Case cases[] = {{1102, &ProtocolItemCtrlManager::unbindStepItem},
            {1114, &ProtocolItemCtrlManager::unbindRampSinItem},
            {1119, &ProtocolItemCtrlManager::unbindLoopItem}};
        for (const Case& c : cases) {
            Editor editor;
            ProtocolDropControlItem* v = editor.control(1128, "V", 10.0);
            ProtocolDropControlItem* t = editor.control(1130, "T", 50.0);
            ProtocolDropItem* item = editor.make(c.type);
            // Null for the step and the ramp, which are then reached through x0 and t0. The loop's
            // voltage and time rows are its leak holding and rest time.
            auto* loop = dynamic_cast<ProtocolDropXRepSeqScaledItem*>(item);
            ProtocolDropItemParam* stimulusRow
                = loop != nullptr ? loop->getLeakHoldingParam() : item->getX0Param();
            ProtocolDropItemParam* timeRow
                = loop != nullptr ? loop->getRestTimeParam() : item->getT0Param();
            stimulusRow->updateCtrlList();
            timeRow->updateCtrlList();
            stimulusRow->getCtrlComboBox()->setCurrentIndex(1);
            timeRow->getCtrlComboBox()->setCurrentIndex(1);
            // Accepting a row reads the selector's current entry, so setting the index is enough
            // here and the activation handler is not needed.
            stimulusRow->acceptValue();
            timeRow->acceptValue();
            QCOMPARE(stimulusRow->numericValue(), 10.0);
            QCOMPARE(timeRow->numericValue(), 50.0);
            (editor.manager.*c.unbind)(item);
            // Both controls move by one after the unbinding. A row that was still linked would
            // show 11 or 51.
            v->getValueSpinBox()->setValue(11.0);
            t->getValueSpinBox()->setValue(51.0);
            QCOMPARE(stimulusRow->numericValue(), 10.0);
            QCOMPARE(timeRow->numericValue(), 50.0);
        }
    }

    void timePointSelectorsGrowAndFollowRemovedCursors()
    {
        ProtocolDropAnalysisItemParam param("Time point 1");
        QCOMPARE(entries(param.getCursorComboBox()), QStringList{"<No cursor selected>"});
        param.setCursorsNum(3);
        QCOMPARE(entries(param.getCursorComboBox()),
            (QStringList{"<No cursor selected>", "Cursor 1", "Cursor 2", "Cursor 3"}));
        // A smaller number does not shrink the selector: the three cursors and the empty entry
        // remain. Entries are removed by renumberCursors.
        param.setCursorsNum(1);
        QCOMPARE(param.getCursorComboBox()->count(), 4);

        // Cursor 2 of three deleted: cursor 3 becomes cursor 2.
        struct Case {
            int selected;
            int selectedAfter;
        };
        for (const Case& c : {Case{3, 2}, Case{2, 0}, Case{1, 1}}) {
            ProtocolDropAnalysisItemParam selector("Time point 1");
            selector.setCursorsNum(3);
            selector.getCursorComboBox()->setCurrentIndex(c.selected);
            // Element k - 1 of the map holds the new zero-based number of cursor k, or -1 if it
            // was deleted. Cursor 3 maps to 1 and so becomes "Cursor 2"; a selection of the
            // deleted cursor 2 falls back to entry 0.
            selector.renumberCursors({0, -1, 1});
            QCOMPARE(entries(selector.getCursorComboBox()),
                (QStringList{"<No cursor selected>", "Cursor 1", "Cursor 2"}));
            QCOMPARE(selector.getCursorIdx(), c.selectedAfter);
        }
    }

    void entriesTheMapDoesNotCoverAreRemoved()
    {
        // Entry k belongs to map element k - 1: a selector grown past the
        // previous numbering loses the entries the map does not cover.
        ProtocolDropAnalysisItemParam selector("Time point 1");
        selector.setCursorsNum(4);
        selector.getCursorComboBox()->setCurrentIndex(4);
        // Entries keep their places and only change their text, so a swapping map leaves "Cursor
        // 2" ahead of "Cursor 1". Entries 3 and 4 have no map element and go, and the selection of
        // 4 falls to 0.
        selector.renumberCursors({1, 0});
        QCOMPARE(entries(selector.getCursorComboBox()),
            (QStringList{"<No cursor selected>", "Cursor 2", "Cursor 1"}));
        QCOMPARE(selector.getCursorIdx(), 0);

        ProtocolDropAnalysisItemParam second("Time point 2");
        second.setCursorsNum(4);
        second.getCursorComboBox()->setCurrentIndex(1);
        // Cursor 1 is deleted and cursor 2 takes over its name. The selection must drop to 0 and
        // not slide onto the new "Cursor 1", which is a different cursor.
        second.renumberCursors({-1, 0});
        QCOMPARE(
            entries(second.getCursorComboBox()), (QStringList{"<No cursor selected>", "Cursor 1"}));
        QCOMPARE(second.getCursorIdx(), 0);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is declared in a source file and not in a header.
QTEST_MAIN(ProtocolDropItemParamTest)
#include "ProtocolDropItemParamTest.moc"
