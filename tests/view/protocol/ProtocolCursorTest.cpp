// The protocol cursor and its dialog, and the cursor checks of the analysis
// items, on timing entries built by hand.
#include "view/protocol/ProtocolCursor.h"
#include "protocol/ProtocolTimingEntry.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropIvGraphItem.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Builds one timing entry, the stretch of time in which one item runs once. It has one sweep, so
// the cursor dialog has no sweep to choose.
ProtocolTimingEntry entry(int item, int rep, int reps, int block, double start, double end)
{
    ProtocolTimingEntry e;
    e.item = item;
    e.repetition = rep;
    e.repetitions = reps;
    e.block = block;
    e.sweeps = 1;
    e.start = start;
    e.end = end;
    return e;
}

// A loop of `reps` repetitions over items 0 and 1 (10 ms each), then item 2
// (10 ms) in the next block.
void fillLoop(ProtocolTimingList& list, int reps)
{
    double t = 0.0;
    // An endless loop (reps of 0 or less) still needs something drawn, so it gets two repetitions,
    // while its entries keep the original reps in their repetitions field. With reps 0 the entries
    // run 0-10, 10-20, 20-30 and 30-40 ms, and item 2 follows at 40 ms.
    const int drawn = reps <= 0 ? 2 : reps;
    for (int r = 0; r < drawn; r++) {
        for (int item = 0; item < 2; item++) {
            list.append(entry(item, r, reps, 0, t, t + 10.0));
            t += 10.0;
        }
    }
    // t already stands at the end of the loop, so item 2 starts at 20 ms times the drawn
    // repetitions: at 60 ms for three.
    list.append(entry(2, 0, 1, 1, t, t + 10.0));
}

// Finds a button by its exact text and gives nullptr when there is none. The tests click the
// result directly, so the text has to match the dialog's to the letter.
QPushButton* button(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// A cursor record on repetition rep as the dialog numbers it (from 1); the
// record counts from 0.
YAML::Cursor pinned(int item, int rep, double delay = 1.0)
{
    YAML::Cursor c;
    c.itemIdx = item;
    c.locationDelay = delay;
    // Type 2 takes the repetition from repetitionIdx. The tests below use type 0 for every
    // repetition and type 1 for the last one, in which case the index set here does not decide.
    c.repetitionType = 2;
    c.repetitionIdx = rep - 1;
    c.sweepIdx = 0;
    c.triggerIdx = 0;
    return c;
}

} // namespace

// Each test builds its own timing lists and cursors without a plot. The entries that a cursor is
// placed on belong to those lists, so a list stays alive for as long as the cursor is used on it.
class ProtocolCursorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    // A delay counts from the start or from the end of the entry. Changing the reference must
    // convert the delay and leave the cursor line where it is.
    void switchingTheLocationKeepsTheLineAndDelaysAreClamped()
    {
        ProtocolTimingList list;
        list.append(entry(0, 0, 1, 0, 0.0, 10.0));
        ProtocolCursor cursor(nullptr, 2.0, 1);
        cursor.placeOnEntry(&list[0], 2.0, 0);
        QCOMPARE(cursor.getXValue(), 2.0);
        // Index 1 measures back from the end. The line stands at 2 ms in an entry of 10 ms, so the
        // delay becomes 10 - 2 = 8.
        cursor.getLocationComboBox()->setCurrentIndex(1);
        QCOMPARE(cursor.getDelaySpinBox()->value(), 8.0);
        button(cursor.getDialog(), "OK")->click();
        QCOMPARE(cursor.getXValue(), 2.0);
        QCOMPARE(cursor.getSettings().locationType, 1);
        QCOMPARE(cursor.getSettings().locationDelay, 8.0);

        ProtocolCursor far(nullptr, 0.0, 2);
        // A delay of 50 ms lies outside the 10 ms entry and is cut to its length. Both the spin
        // box and the record have to show the cut value.
        far.placeOnEntry(&list[0], 50.0, 0);
        QCOMPARE(far.getDelaySpinBox()->value(), 10.0);
        QCOMPARE(far.getSettings().locationDelay, 10.0);
        // isHidden() is asked because the dialog is not on screen here: isVisible() would be false
        // for every child and prove nothing.
        QVERIFY(far.getSweepsGroup()->isHidden());
        QCOMPARE(far.getDialog()->windowTitle(), QString("Cursor 2 properties"));
    }

    // The record counts the repetition, the sweep and the trigger output
    // from 0, the dialog from 1; a record's index beyond what the dialog
    // offers shows the nearest it offers.
    void theRecordCountsItsIndexesFromZero()
    {
        // Each row goes from the record to the dialog and back. In the last row repetition -3 and
        // sweep -1 both show 1 and are stored as 0, while trigger 10 would show 11, is held at 10
        // and is stored as 9.
        struct Case {
            int repetition, sweep, trigger; // in the record
            int shownRepetition, shownSweep, shownTrigger;
            int storedRepetition, storedSweep, storedTrigger;
        };
        // clang-format off
        const Case cases[] = {
            {0,  0,  0,   1, 1, 1,    0, 0, 0},
            {2,  1,  9,   3, 2, 10,   2, 1, 9},
            {-3, -1, 10,  1, 1, 10,   0, 0, 9},
        };
        // clang-format on
        for (const Case& c : cases) {
            // The cursor is on no entry here, so the limits seen are those of the dialog itself
            // and not those of a loop.
            ProtocolCursor cursor(nullptr, 0.0, 1);
            YAML::Cursor record;
            record.repetitionType = 2;
            record.repetitionIdx = c.repetition;
            record.sweepType = 2;
            record.sweepIdx = c.sweep;
            record.triggerType = 1;
            record.triggerIdx = c.trigger;
            cursor.setSettings(record);
            QCOMPARE(cursor.getRepetitionSpinBox()->value(), c.shownRepetition);
            QCOMPARE(cursor.getSweepSpinBox()->value(), c.shownSweep);
            QCOMPARE(cursor.getTriggerSpinBox()->value(), c.shownTrigger);
            const YAML::Cursor stored = cursor.getSettings();
            QCOMPARE(stored.repetitionIdx, c.storedRepetition);
            QCOMPARE(stored.sweepIdx, c.storedSweep);
            QCOMPARE(stored.triggerIdx, c.storedTrigger);
            // getTriggerIdx() has to count from 0 like the record, not from 1 like the dialog.
            QCOMPARE(cursor.getTriggerIdx(), c.storedTrigger);
        }
    }

    void anEndlessLoopKeepsTheChosenRepetitionOnTheSecondDrawnOne()
    {
        ProtocolTimingList list;
        // With 0 repetitions the list draws the loop twice, so repetition 7 of the record has no
        // entry of its own.
        fillLoop(list, 0);
        ProtocolCursor cursor(nullptr, 0.0, 1);
        cursor.setSettings(pinned(1, 7, 3.0));
        QVERIFY(cursor.relocate(&list[0], 0));
        // The line goes on the second drawn repetition (index 1), which stands for the later ones.
        // The dialog and the record still hold the chosen repetition, 7 and 6, so redrawing does
        // not change what the user picked.
        QCOMPARE(cursor.getEntry()->repetition, 1);
        QCOMPARE(cursor.getRepetitionSpinBox()->value(), 7);
        QCOMPARE(cursor.getSettings().repetitionIdx, 6);
        // Repetition 6 (from 0): start of repetition 0 + 6 periods + delay.
        QCOMPARE(cursor.getAbsoluteTime(6, 0), 10.0 + 6 * 20.0 + 3.0);
        // Row 1 of the repetition selector is "last", which an endless loop cannot offer, so it
        // has to be disabled.
        QVERIFY(!qobject_cast<QStandardItemModel*>(cursor.getRepetitionComboBox()->model())
                     ->item(1)
                     ->isEnabled());
    }

    void lastFollowsTheLoopCount()
    {
        ProtocolTimingList three;
        fillLoop(three, 3);
        ProtocolCursor cursor(nullptr, 0.0, 1);
        YAML::Cursor settings = pinned(0, 3);
        // Type 1 means the last repetition. The index 2 from pinned() is the last one in a loop of
        // three but not in a loop of five, so a cursor that went by the index would fail after the
        // second relocate().
        settings.repetitionType = 1;
        cursor.setSettings(settings);
        QVERIFY(cursor.relocate(&three[0], 0));
        QCOMPARE(cursor.getRepetitionIdx(), 2);
        ProtocolTimingList five;
        fillLoop(five, 5);
        // The same cursor moves to a new list, as after an edit that changes the loop count. Its
        // repetition has to go from 2 to 4 and the selector has to stay on "last".
        QVERIFY(cursor.relocate(&five[0], 0));
        QCOMPARE(cursor.getRepetitionIdx(), 4);
        QCOMPARE(cursor.getEntry()->repetition, 4);
        QCOMPARE(cursor.getRepetitionComboBox()->currentIndex(), 1);
        // An instance that is gone loses the cursor.
        ProtocolTimingList other;
        // This list holds item 5 alone, so item 0 of the cursor has no entry and relocate()
        // reports false.
        other.append(entry(5, 0, 1, 0, 0.0, 1.0));
        QVERIFY(!cursor.relocate(&other[0], 0));
    }

    void navigationAndDeleteAskThePlot()
    {
        ProtocolTimingList list;
        fillLoop(list, 1);
        ProtocolCursor cursor(nullptr, 0.0, 1);
        cursor.placeOnEntry(&list[0], 1.0, 0);
        QSignalSpy opens(&cursor, &ProtocolPlotCursor::cursorOpenPropertiesRequest);
        QSignalSpy deletes(&cursor, &ProtocolPlotCursor::cursorDeleteRequest);
        // The clicks follow the order in which the signals are read below: opens[0] belongs to
        // "<<" and opens[3] to ">>".
        for (const char* text : {"<<", "<", ">", ">>"}) {
            button(cursor.getDialog(), text)->click();
        }
        QCOMPARE(opens.count(), 4);
        QCOMPARE(opens[0][0].toInt(), 0);
        // Cursor 1 has index 0, so "<" asks for -1 and ">" for 1. The cursor does not limit the
        // index itself, and ">>" sends -1 as well, so whoever receives the request has to handle
        // an index below 0.
        QCOMPARE(opens[1][0].toInt(), -1);
        QCOMPARE(opens[2][0].toInt(), 1);
        QCOMPARE(opens[3][0].toInt(), -1);
        // The delete request carries the number less one: cursor 2 sends 1. The delay typed just
        // before DELETE must also be in the record afterwards.
        cursor.setNumber(2);
        cursor.getDelaySpinBox()->setValue(4.0);
        button(cursor.getDialog(), "DELETE")->click();
        QCOMPARE(deletes.count(), 1);
        QCOMPARE(deletes[0][0].toInt(), 1);
        QCOMPARE(cursor.getSettings().locationDelay, 4.0);
    }

    void cancelReturnsToTheInstanceOfTheOpening()
    {
        ProtocolTimingList list;
        fillLoop(list, 3);
        ProtocolCursor cursor(nullptr, 0.0, 1);
        cursor.setSettings(pinned(0, 1));
        QVERIFY(cursor.relocate(&list[0], 0));
        // The pointer is kept so that the test can tell the same entry of the list from another
        // one with equal values.
        const ProtocolTimingEntry* before = cursor.getEntry();
        // Opening comes before the edits because Cancel goes back to the state at this moment.
        cursor.openPropertyDialog();
        cursor.getRepetitionComboBox()->setCurrentIndex(2);
        cursor.getRepetitionSpinBox()->setValue(3);
        // The edits move the cursor at once, before any button is pressed: repetition 3 in the
        // dialog is the entry with repetition 2. Cancel therefore has to move the cursor back as
        // well as reset the boxes.
        QCOMPARE(cursor.getEntry()->repetition, 2);
        button(cursor.getDialog(), "Cancel")->click();
        QVERIFY(cursor.getEntry() == before);
        QCOMPARE(cursor.getRepetitionSpinBox()->value(), 1);
        QCOMPARE(cursor.getSettings().repetitionIdx, 0);
    }

    void theChecksReportTheFirstFailureInTheirOrder()
    {
        tavu_test::ProtocolEditorDevice device;
        ProtocolTimingList list;
        fillLoop(list, 3);
        // Cursors 1 to 4: item 0 rep 1, item 1 all reps, item 0 rep 2, item 2.
        std::vector<std::unique_ptr<ProtocolCursor>> owned;
        // This list holds bare pointers into owned. Both are declared before the analysis items,
        // so they outlive the items that read them.
        ProtocolDropAnalysisItem::CursorList cursors;
        YAML::Cursor all = pinned(1, 1);
        all.repetitionType = 0;
        for (const YAML::Cursor& s : {pinned(0, 1), all, pinned(0, 2), pinned(2, 1)}) {
            owned.push_back(
                std::make_unique<ProtocolCursor>(nullptr, 0.0, static_cast<int>(owned.size()) + 1));
            // With a delay of 1 ms the cursors stand at 1, 11 (in the first repetition), 21 and 61
            // ms. The order checks below follow from these times.
            owned.back()->setSettings(s);
            QVERIFY(owned.back()->relocate(&list[0], 0));
            cursors.push_back(owned.back().get());
        }
        // Makes an analysis item of the given type and accepts its dialog with the given cursors.
        // A point is the row of the selector, which equals the cursor number; row 0 means no
        // cursor chosen. Accepting runs the checks and writes the text and the tooltip.
        auto make = [&](int type, std::vector<int> points) {
            std::unique_ptr<ProtocolDropItem> item
                = createProtocolDropItem(type, &device, nullptr, 0.0);
            // The factory returns the common item type, so the pointer is released, cast to the
            // analysis type and put under a new owner on return.
            auto* analysis = dynamic_cast<ProtocolDropAnalysisItem*>(item.release());
            analysis->setTimePointsNum(static_cast<int>(points.size()));
            analysis->setCursors(&cursors);
            for (std::size_t k = 0; k < points.size(); k++) {
                analysis->getTimePointParams()[k]->getCursorComboBox()->setCurrentIndex(points[k]);
            }
            analysis->onAcceptPropertyDialog();
            return std::unique_ptr<ProtocolDropAnalysisItem>(analysis);
        };

        auto noise = make(1134, {3, 1});
        // Cursor 3 at 21 ms comes after cursor 1 at 1 ms, so the order check fails. The message
        // names the cursors in the order they were chosen.
        QCOMPARE(noise->text(), QString("Cursor 3 must\nprecede cursor 1"));
        QVERIFY(
            noise->toolTip().startsWith("This analysis can execute correctly\nonly if cursors"));
        // The times are in order, 1 and 11 ms, but cursor 1 is on one repetition and cursor 2 on
        // all of them, so the loop check is the one that fails.
        auto loops = make(1134, {1, 2});
        QCOMPARE(loops->text(), QString("Cursors 1 and 2\nmust execute the same loops"));
        auto good = make(1134, {1, 4});
        QCOMPARE(good->text(), QString("H0: cursors 1-4"));
        QVERIFY(good->toolTip().isEmpty());
        // Disabling replaces a good result by the message about the protocol, although the cursors
        // have not changed.
        good->setEnabled(false);
        QCOMPARE(good->text(), QString("Invalid protocol"));
        QCOMPARE(good->toolTip(), QString("A valid protocol is mandatory to use analysis"));

        // Order before loops: the pair 2-3 is out of order although 1 and 2
        // run different loops.
        auto membrane = make(1138, {1, 2, 1, 4});
        QCOMPARE(membrane->text(), QString("Cursor 2 must\nprecede cursor 1"));
        // The order holds now, and using cursor 4 twice does not break it, so the different loops
        // of cursors 1 and 2 come through.
        auto membraneLoops = make(1138, {1, 2, 4, 4});
        QCOMPARE(membraneLoops->text(), QString("Cursors 1 and 2\nmust execute the same loops"));

        // I/V graph: interval 0 ends after interval 1 begins.
        auto iv = make(1139, {1, 3, 1, 4});
        QCOMPARE(iv->text(), QString("Cursor 3 must\nprecede cursor 1"));
        // Interval 1 may begin at the cursor where interval 0 ends, and it may begin and end at
        // the same cursor.
        auto ivGood = make(1139, {1, 3, 3, 3});
        QCOMPARE(ivGood->text(), QString("I0: cursors 1-3\nI1: cursors 3-3"));

        // One cursor: not enough for two time points.
        ProtocolDropAnalysisItem::CursorList one{cursors[0]};
        // The item has to be enabled again first, since a disabled one shows "Invalid protocol".
        // Its points still ask for cursors 1 and 4, and the new list has just one.
        good->setEnabled(true);
        good->setCursors(&one);
        good->onAcceptPropertyDialog();
        QCOMPARE(good->text(), QString("Cursors not set"));
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolCursorTest)
#include "ProtocolCursorTest.moc"
