// The small widgets: the seven-segment timer (driven by a tick source the
// test fires itself), the copyable table and the left/right push button.
#include "view/CopyableTable.h"
#include "view/LeftRightMousePushButton.h"
#include "view/TickSource.h"
#include "view/TimerDisplay.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Ticks when the test says so; remembers how it was started.
class ManualTicks : public TickSource {
public:
    struct Start {
        int intervalMs;
        bool singleShot;
    };

    // A start while already running simply replaces the old one, and the full interval counts as
    // remaining until the test says otherwise.
    void start(int intervalMs, bool singleShot) override
    {
        active = true;
        single = singleShot;
        remaining = intervalMs;
        starts.push_back({intervalMs, singleShot});
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // Gives -1 when stopped, as QTimer does. Whoever pauses must therefore read the remaining time
    // before calling stop().
    int remainingTime() const override { return active ? remaining : -1; }

    // A single-shot source goes inactive before the signal is sent, because the receiver may call
    // start() from inside it. Clearing the flag afterwards would cancel that new start. A failed
    // QVERIFY leaves just this function, and the test function goes on.
    void fire()
    {
        QVERIFY(active);
        if (single) {
            active = false;
        }
        emit timeout();
    }
    void fire(int times)
    {
        for (int i = 0; i < times; ++i) {
            fire();
        }
    }

    // Open to the tests, which set remaining by hand to act as if part of a second had passed.
    bool active = false;
    bool single = false;
    int remaining = 0;
    // One entry for each start() in order, so back() is the latest and the size tells whether a
    // call started the ticks again.
    std::vector<Start> starts;
};

// The display owns the tick source. The plain pointer is taken before ownership moves and lets the
// test fire ticks as long as the display lives.
struct Timer {
    Timer()
    {
        auto owned = std::make_unique<ManualTicks>();
        ticks = owned.get();
        display = std::make_unique<TimerDisplay>(nullptr, "hh.mm.ss", std::move(owned));
    }
    QString reading() const { return display->reading(); }
    std::unique_ptr<TimerDisplay> display;
    ManualTicks* ticks = nullptr;
};

// A widget that holds a table and lets it watch its key presses.
struct Holder {
    Holder()
        : table(new CopyableTable(&widget))
    {
        // The table sees keys sent to the widget through its event filter, without having the
        // focus itself.
        widget.installEventFilter(table);
        table->setRowCount(3);
        table->setColumnCount(3);
    }
    void set(int row, int column, const QString& text)
    {
        // The table takes ownership of the item and deletes one already in that cell.
        table->setItem(row, column, new QTableWidgetItem(text));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // Delivered before the call returns, so the event can live on the stack.
        QApplication::sendEvent(&widget, &event);
    }
    // Declared before the table because the table is made as its child. The widget also deletes
    // the table, so nothing else may.
    QWidget widget;
    CopyableTable* table;
};

// The marker text goes in first, so getting "untouched" back means that the key press copied
// nothing.
QString copied(Holder& holder)
{
    QApplication::clipboard()->setText("untouched");
    holder.press(Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

} // namespace

// The cases build their own widgets. What they share is the clipboard and the default locale, so a
// case that changes the locale has to put it back.
class SmallWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void timerShowsItsFormatInFixedDigits();
    void timerCountsDownThroughMidnight();
    void pausedTimerResumesAfterTheRestOfTheSecond();
    void timerStopsAndRestarts();
    void qtimerTickSourceTimesOut();
    void tableCopiesTheFirstRangeAsTabSeparatedLines();
    void tableWritesNumbersInTheUsersLocale();
    void tableCopiesOnlyOnExactlyCtrlC();
    void tableWidthFitsItsColumns();
    void buttonTellsLeftFromRightAtThePress();
};

void SmallWidgetsTest::timerShowsItsFormatInFixedDigits()
{
    Timer t;
    // With small decimal points the dots take no digit of their own, so hh.mm.ss needs 6 digits,
    // and 96 / 6 gives 16 pixels for each. The colon further down does take one: mm:ss has 5
    // digits and is 5 x 16 = 80 wide.
    QCOMPARE(t.display->digitCount(), 6);
    QCOMPARE(t.display->minimumSize(), QSize(96, 25));
    QCOMPARE(t.display->maximumSize(), QSize(96, 25));
    QCOMPARE(t.reading(), QString("00.00.00"));
    QVERIFY(t.display->smallDecimalPoint());
    QCOMPARE(t.display->segmentStyle(), QLCDNumber::Flat);
    QCOMPARE(t.display->frameShadow(), QFrame::Plain);
    QCOMPARE(t.display->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(t.display->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(t.display->styleSheet(),
        QString("QWidget{color: yellow; background-color: black;} QWidget:disabled{color: "
                "silver;}"));
    QVERIFY(!t.ticks->isActive());

    TimerDisplay minutes(nullptr, "mm:ss");
    QCOMPARE(minutes.digitCount(), 5);
    QCOMPARE(minutes.maximumSize(), QSize(80, 25));
    QCOMPARE(minutes.reading(), QString("00:00"));
}

void SmallWidgetsTest::timerCountsDownThroughMidnight()
{
    Timer t;
    // false counts down from the given time, which is shown at once, before the first tick.
    t.display->onStartTimer(false, QTime(0, 0, 5));
    QCOMPARE(t.reading(), QString("00.00.05"));
    QCOMPARE(t.ticks->starts.size(), size_t(1));
    QCOMPARE(t.ticks->starts.back().intervalMs, 1000);
    QVERIFY(!t.ticks->starts.back().singleShot);
    t.ticks->fire(5);
    QCOMPARE(t.reading(), QString("00.00.00"));
    t.ticks->fire();
    // The time of day wraps: one second before 00:00:00 is 23:59:59.
    QCOMPARE(t.reading(), QString("23.59.59"));
    // It never stops by itself.
    QVERIFY(t.ticks->isActive());

    // A new start restarts the ticks counting up.
    t.display->onStartTimer(true);
    QCOMPARE(t.reading(), QString("00.00.00"));
    QCOMPARE(t.ticks->starts.size(), size_t(2));
    // 61 ticks carry into the minutes: 00.01.01.
    t.ticks->fire(61);
    QCOMPARE(t.reading(), QString("00.01.01"));
}

void SmallWidgetsTest::pausedTimerResumesAfterTheRestOfTheSecond()
{
    Timer t;
    t.display->onStartTimer();
    t.ticks->fire(3);
    // Paused 400 ms into the fourth second.
    t.ticks->remaining = 600;
    t.display->onStopTimer(true);
    QVERIFY(!t.ticks->isActive());
    QCOMPARE(t.reading(), QString("00.00.03"));
    // A second pause keeps the pause.
    t.display->onStopTimer(true);

    t.display->onRestartTimer();
    // 600 and not -1: the source was already stopped at the second pause and had no remaining time
    // to give. The pause must keep the figure read the first time.
    QCOMPARE(t.ticks->starts.back().intervalMs, 600);
    QVERIFY(t.ticks->starts.back().singleShot);
    QCOMPARE(t.reading(), QString("00.00.03"));
    // This tick ends the interrupted second, 400 ms before the pause and 600 ms after it, so that
    // second is counted once. The display then starts the 1000 ms ticks from inside the tick.
    t.ticks->fire();
    QCOMPARE(t.reading(), QString("00.00.04"));
    // Then the regular ticks again.
    QVERIFY(t.ticks->isActive());
    QCOMPARE(t.ticks->starts.back().intervalMs, 1000);
    QVERIFY(!t.ticks->starts.back().singleShot);
    t.ticks->fire();
    QCOMPARE(t.reading(), QString("00.00.05"));
}

void SmallWidgetsTest::timerStopsAndRestarts()
{
    Timer t;
    t.display->onStartTimer(false, QTime(1, 0, 0));
    // Two ticks down from 01.00.00 give 00.59.58.
    t.ticks->fire(2);
    // A restart while running changes nothing.
    const size_t starts = t.ticks->starts.size();
    t.display->onRestartTimer();
    QCOMPARE(t.ticks->starts.size(), starts);
    QCOMPARE(t.reading(), QString("00.59.58"));

    // A stop without pause, then a restart: from 00:00:00, counting up.
    t.display->onStopTimer();
    QVERIFY(!t.ticks->isActive());
    t.display->onRestartTimer();
    QCOMPARE(t.reading(), QString("00.00.00"));
    t.ticks->fire();
    QCOMPARE(t.reading(), QString("00.00.01"));

    // A stop without pause clears a pending pause.
    t.ticks->remaining = 250;
    t.display->onStopTimer(true);
    // The 250 ms saved by the pause must be gone: the restart below begins at zero with a full
    // 1000 ms and not with the rest of a second.
    t.display->onStopTimer(false);
    t.display->onRestartTimer();
    QCOMPARE(t.reading(), QString("00.00.00"));
    QCOMPARE(t.ticks->starts.back().intervalMs, 1000);
}

// The same contract that the hand-fired source imitates, checked on the real timer: -1 when
// stopped, and inactive after a single shot. Times are bounded from one side only, since a busy
// machine may tick late.
void SmallWidgetsTest::qtimerTickSourceTimesOut()
{
    std::unique_ptr<TickSource> ticks = TickSource::makeTimer();
    QSignalSpy timeouts(ticks.get(), &TickSource::timeout);
    QVERIFY(!ticks->isActive());
    QCOMPARE(ticks->remainingTime(), -1);
    ticks->start(5, true);
    QVERIFY(ticks->isActive());
    QVERIFY(ticks->remainingTime() <= 5);
    QTRY_COMPARE(timeouts.size(), 1);
    QVERIFY(!ticks->isActive());
    ticks->start(5, false);
    // The spy still holds the single shot, so 3 means at least two repeated ticks.
    QTRY_VERIFY(timeouts.size() >= 3);
    QVERIFY(ticks->isActive());
    ticks->stop();
    QVERIFY(!ticks->isActive());
}

void SmallWidgetsTest::tableCopiesTheFirstRangeAsTabSeparatedLines()
{
    Holder h;
    h.set(0, 0, "12.500000");
    h.set(0, 1, "nS");
    h.set(1, 0, "3");
    h.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 1), true);
    // The range covers rows 0 to 1 and columns 0 to 1. Trailing zeros go, the cell without an item
    // gives an empty field after its tab, and each row ends in a newline, the last one included.
    QCOMPARE(copied(h), QString("12.5\tnS\n3\t\n"));

    // Words: runs of spaces become one; numbers among them are re-written,
    // text that is no number is kept as it is.
    h.table->clearSelection();
    h.set(2, 0, "  mean   -0.0012345678  pA ");
    h.set(2, 1, "1e5x");
    h.set(2, 2, "1e-7");
    h.table->setRangeSelected(QTableWidgetSelectionRange(2, 0, 2, 2), true);
    // Numbers are written with six significant digits, so -0.0012345678 becomes -0.00123457 and
    // 1e-7 becomes 1e-07. "1e5x" does not parse as a whole and stays. Blanks at both ends are
    // dropped.
    QCOMPARE(copied(h), QString("mean -0.00123457 pA\t1e5x\t1e-07\n"));

    // Only the first of two ranges.
    h.table->clearSelection();
    h.table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 0), true);
    h.table->setRangeSelected(QTableWidgetSelectionRange(0, 1, 0, 2), true);
    // Makes sure that there really are two ranges, otherwise the next check would prove nothing.
    QCOMPARE(h.table->selectedRanges().size(), 2);
    QCOMPARE(copied(h), QString("3\n"));

    // Nothing selected: the clipboard keeps what it had.
    h.table->clearSelection();
    QCOMPARE(copied(h), QString("untouched"));
}

void SmallWidgetsTest::tableWritesNumbersInTheUsersLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Holder h;
    h.set(0, 0, "12.500000");
    h.set(0, 1, "nS");
    h.set(1, 0, "3");
    h.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 1), true);
    const QString text = copied(h);
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the German locale to the cases that follow.
    QLocale::setDefault(previous);
    QCOMPARE(text, QString("12,5\tnS\n3\t\n"));
}

void SmallWidgetsTest::tableCopiesOnlyOnExactlyCtrlC()
{
    Holder h;
    h.set(0, 0, "1");
    h.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    // The modifiers must equal Ctrl exactly. A test for Ctrl being among them would let the last
    // two through.
    const Qt::KeyboardModifiers ignored[] = {Qt::NoModifier,
        Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier};
    for (Qt::KeyboardModifiers modifiers : ignored) {
        QApplication::clipboard()->setText("untouched");
        h.press(Qt::Key_C, modifiers);
        QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
    }
    QApplication::clipboard()->setText("untouched");
    h.press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
    QCOMPARE(copied(h), QString("1\n"));

    // The key press goes on to its receiver.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // False tells Qt to pass the event on. The filter copies without swallowing the key.
    QVERIFY(!h.table->eventFilter(&h.widget, &copy));
}

void SmallWidgetsTest::tableWidthFitsItsColumns()
{
    CopyableTable table;
    table.setColumnCount(3);
    QCOMPARE(table.horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);
    table.setRowCount(2);
    table.setItem(0, 0, new QTableWidgetItem("a fairly wide cell"));
    table.show();
    // The columns are sized to their contents, so their widths are read once the table has been
    // laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const int columns = table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2);
    QCOMPARE(table.sizeHint().width(), 2 + table.verticalHeader()->width() + columns);
    table.verticalHeader()->hide();
    // A hidden row header must drop out of the width, or the hint would leave an empty strip
    // beside the columns.
    QCOMPARE(table.sizeHint().width(), 2 + columns);
}

void SmallWidgetsTest::buttonTellsLeftFromRightAtThePress()
{
    LeftRightMousePushButton button;
    button.setText("ALL");
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);

    QTest::mousePress(&button, Qt::RightButton);
    // The click comes with the press, before any release. The signal's bool tells the buttons
    // apart, false for right and true for left, and does not report a checked state.
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toBool(), false);
    QVERIFY(!button.isDown());
    QTest::mouseRelease(&button, Qt::RightButton);
    // takeFirst() emptied the spy, so 0 shows that the release adds no second click.
    QCOMPARE(clicks.size(), 0);

    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toBool(), true);

    // Other buttons are ignored.
    QTest::mouseClick(&button, Qt::MiddleButton);
    QCOMPARE(clicks.size(), 0);
}

QTEST_MAIN(SmallWidgetsTest)
#include "SmallWidgetsTest.moc"
