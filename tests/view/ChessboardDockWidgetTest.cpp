// The channel overview's dock and stamps: the grid of buttons and stamps for
// one channel, one board and twelve boards, devices whose board count is of
// no use, the stamp size from the screen, the buttons' left and right
// presses, the visible boards, and a stamp's letters, selection, marker and
// tooltip-free look.
#include "view/ChessboardDockWidget.h"
#include "support/GuiTestEnvironment.h"
#include "view/Curve.h"
#include "view/LeftRightMousePushButton.h"
#include "view/StampPlot.h"

#include <QFrame>
#include <QGridLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

#include <qwt_plot_canvas.h>

namespace {

// The grid cell (row, column) of a widget of the dock.
QPoint cellOf(const ChessboardDockWidget& dock, QWidget* widget)
{
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    const int index = dock.gridLayout()->indexOf(widget);
    if (index < 0) {
        return QPoint(-1, -1);
    }
    dock.gridLayout()->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(row, column);
}

// A dock with one stamp per channel.
struct Overview {
    Overview(int currentChannels, int boards)
        : dock(currentChannels, currentChannels, boards)
    {
        for (int i = 0; i < currentChannels; ++i) {
            stamps.push_back(new StampPlot(i, QString::number(i + 1), 40, 30, &dock));
            dock.addStamp(stamps.back(), i);
        }
    }
    ChessboardDockWidget dock;
    std::vector<StampPlot*> stamps;
};

} // namespace

class ChessboardDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        // The spies read the indexes of the selection signals.
        qRegisterMetaType<uint16_t>("uint16_t");
        ChessboardDockWidget::setScreenSizeSource([this]() { return screen; });
    }
    void cleanupTestCase() { ChessboardDockWidget::setScreenSizeSource(nullptr); }
    void init() { screen = QSize(1920, 1080); }

    void gridPlacesButtonsAndStampsByBoardAndRow();
    void boardCountsOfNoUseGiveOneColumn();
    void stampSizeFollowsTheScreen();
    void buttonsReportLeftAndRightPresses();
    void visibleBoardsShowTheirButtonsAndDeselectAll();
    void stampShowsLettersSelectionAndMarker();
    void aReplotDrawsTheTraceAsItIsNow();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    QSize screen;
};

void ChessboardDockWidgetTest::gridPlacesButtonsAndStampsByBoardAndRow()
{
    struct Probe {
        int channel;
        QPoint cell; // (row, column)
    };
    struct Case {
        int channels;
        int boards;
        bool all;
        int boardButtons;
        int rowButtons;
        std::vector<Probe> stamps;
    };
    const std::vector<Case> cases = {
        {1, 1, false, 0, 0, {{0, {1, 0}}}},
        {8, 1, true, 0, 0, {{0, {2, 0}}, {3, {5, 0}}, {7, {9, 0}}}},
        {384, 12, true, 12, 32, {{0, {2, 1}}, {33, {3, 2}}, {383, {33, 12}}}},
    };
    for (const Case& c : cases) {
        Overview o(c.channels, c.boards);
        const QString what = QString("%1 channels on %2 boards").arg(c.channels).arg(c.boards);
        QVERIFY2((o.dock.allButton() != nullptr) == c.all, qPrintable(what));
        if (c.all) {
            QCOMPARE(o.dock.allButton()->text(), QString("ALL"));
            QCOMPARE(cellOf(o.dock, o.dock.allButton()), QPoint(1, 0));
        }
        QCOMPARE(o.dock.boardButtons().size(), c.boardButtons);
        for (int b = 0; b < c.boardButtons; ++b) {
            QCOMPARE(o.dock.boardButtons()[b]->text(), QString::number(b + 1));
            QCOMPARE(cellOf(o.dock, o.dock.boardButtons()[b]), QPoint(1, b + 1));
        }
        QCOMPARE(o.dock.rowButtons().size(), c.rowButtons);
        for (int r = 0; r < c.rowButtons; ++r) {
            QCOMPARE(o.dock.rowButtons()[r]->text(), QString::number(r + 1));
            QCOMPARE(cellOf(o.dock, o.dock.rowButtons()[r]), QPoint(r + 2, 0));
        }
        for (const Probe& p : c.stamps) {
            QVERIFY2(cellOf(o.dock, o.stamps[p.channel]) == p.cell,
                qPrintable(what + QString(", channel %1").arg(p.channel)));
        }
        // Grid row 0 stays empty; margin 0, spacing 1.
        for (int column = 0; column < o.dock.gridLayout()->columnCount(); ++column) {
            QVERIFY(o.dock.gridLayout()->itemAtPosition(0, column) == nullptr);
        }
        QCOMPARE(o.dock.gridLayout()->spacing(), 1);
        QCOMPARE(o.dock.gridLayout()->contentsMargins(), QMargins());
        QCOMPARE(o.dock.objectName(), QString("chessboard"));
        QCOMPARE(o.dock.windowTitle(), QString("Channels overview"));
    }
    // A channel index outside the device has no cell.
    Overview o(8, 1);
    // Each stamp of the dock is framed by a black line one pixel wide, its
    // light-grey canvas inside.
    o.dock.resize(300, 500);
    o.dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dock));
    const QImage drawn = o.stamps[5]->grab().toImage();
    const int middle = drawn.height() / 2;
    for (const QPoint edge : {QPoint(0, middle), QPoint(drawn.width() - 1, middle),
             QPoint(drawn.width() / 2, drawn.height() - 1)}) {
        QCOMPARE(drawn.pixelColor(edge), QColor(Qt::black));
    }
    QCOMPARE(drawn.pixelColor(1, middle), QColor(Qt::lightGray));
    auto* stray = new StampPlot(8, "9", 40, 30, &o.dock);
    o.dock.addStamp(stray, 8);
    o.dock.addStamp(stray, -1);
    QCOMPARE(o.dock.gridLayout()->indexOf(stray), -1);
}

void ChessboardDockWidgetTest::boardCountsOfNoUseGiveOneColumn()
{
    struct Case {
        int channels;
        int boards;
        QSize screen;
    };
    const Case cases[] = {
        {8, 0, QSize(1920, 1080)}, // no board
        {4, 8, QSize(1920, 1080)}, // more boards than channels
        {8, 2, QSize(0, 0)}, // a screen of no size
        {0, 0, QSize(0, 0)},
    };
    for (const Case& c : cases) {
        screen = c.screen;
        Overview o(c.channels, c.boards);
        if (c.boards < 1 || c.boards > c.channels) {
            for (int i = 0; i < c.channels; ++i) {
                QCOMPARE(cellOf(o.dock, o.stamps[i]).y(), 0);
            }
            QVERIFY(o.dock.boardButtons().isEmpty());
        }
        QVERIFY(o.dock.stampWidth() >= 1);
        QVERIFY(o.dock.stampHeight() >= 1);
        if (c.screen.isEmpty()) {
            QCOMPARE(o.dock.stampWidth(), 50);
            QCOMPARE(o.dock.stampHeight(), 35);
        }
    }
}

void ChessboardDockWidgetTest::stampSizeFollowsTheScreen()
{
    struct Case {
        QSize screen;
        int width;
        int height;
    };
    const Case cases[] = {
        {QSize(1920, 1080), 34, 25},
        {QSize(800, 600), 19, 14},
    };
    for (const Case& c : cases) {
        screen = c.screen;
        ChessboardDockWidget dock(384, 384, 12);
        QCOMPARE(dock.stampWidth(), c.width);
        QCOMPARE(dock.stampHeight(), c.height);
        // Buttons: a thirtieth of the screen, at most a stamp.
        const QSize button = dock.allButton()->size();
        QCOMPARE(button,
            QSize(std::min(c.screen.width() / 30, c.width),
                std::min(c.screen.height() / 30, c.height)));
    }
    // One board of eight on a narrow, tall screen: the width bounds both.
    screen = QSize(400, 2000);
    ChessboardDockWidget tall(8, 8, 1);
    QCOMPARE(tall.stampWidth(), 240);
    QCOMPARE(tall.stampHeight(), 180);
}

void ChessboardDockWidgetTest::buttonsReportLeftAndRightPresses()
{
    Overview o(64, 2);
    QSignalSpy all(&o.dock, &ChessboardDockWidget::sigAllChannelsClicked);
    // (index, state) of each board and row click, the channel of each stamp
    // click.
    std::vector<std::pair<int, bool>> board;
    std::vector<std::pair<int, bool>> row;
    std::vector<int> single;
    connect(&o.dock, &ChessboardDockWidget::sigOneBoardClicked, this, [&](uint16_t b, bool state) {
        board.push_back({b, state});
    });
    connect(&o.dock, &ChessboardDockWidget::sigOneRowClicked, this, [&](uint16_t r, bool state) {
        row.push_back({r, state});
    });
    connect(&o.dock, &ChessboardDockWidget::sigSingleChannelClicked, this,
        [&](uint16_t channel, QMouseEvent*) { single.push_back(channel); });

    QTest::mousePress(o.dock.boardButtons()[1], Qt::RightButton);
    QVERIFY((board == std::vector<std::pair<int, bool>>{{1, false}}));
    QTest::mousePress(o.dock.rowButtons()[5], Qt::LeftButton);
    QVERIFY((row == std::vector<std::pair<int, bool>>{{5, true}}));
    QTest::mousePress(o.dock.allButton(), Qt::LeftButton);
    QCOMPARE(all.count(), 1);
    QCOMPARE(all.at(0).at(0).toBool(), true);
    QTest::mousePress(o.stamps[40], Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(single, std::vector<int>{40});
}

void ChessboardDockWidgetTest::visibleBoardsShowTheirButtonsAndDeselectAll()
{
    Overview o(96, 3);
    o.dock.show();
    QSignalSpy all(&o.dock, &ChessboardDockWidget::sigAllChannelsClicked);
    o.dock.setVisibleBoards({0, 2});
    QCOMPARE(all.count(), 1);
    QCOMPARE(all.at(0).at(0).toBool(), false);
    QVERIFY(o.dock.boardButtons()[0]->isVisible());
    QVERIFY(!o.dock.boardButtons()[1]->isVisible());
    QVERIFY(o.dock.boardButtons()[2]->isVisible());
    o.dock.setVisibleBoards({1});
    QVERIFY(!o.dock.boardButtons()[0]->isVisible());
    QVERIFY(o.dock.boardButtons()[1]->isVisible());
}

void ChessboardDockWidgetTest::stampShowsLettersSelectionAndMarker()
{
    StampPlot stamp(3, "A4", 60, 45);
    stamp.resize(120, 90);
    stamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stamp));
    QCOMPARE(stamp.sizeHint(), QSize(60, 45));
    QCOMPARE(stamp.name(), QString("A4"));
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        QVERIFY(!stamp.axisEnabled(axis));
    }

    struct Case {
        int flags;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0,  ""},
        {1 | 2, "O,X"},
        {63, "O,R,X,C,J,E"},
        {4 | 8 | 16, "R,J,E"},
        {32 | 2, "X,C"},
    };
    // clang-format on
    for (const Case& c : cases) {
        stamp.setFlags(c.flags);
        QCOMPARE(stamp.flagText(), QString(c.text));
    }
    stamp.setFlags(0);
    stamp.setFlag(StampPlotFlagChannelOff);
    stamp.setFlag(StampPlotFlagStimulusOff);
    QCOMPARE(stamp.flagText(), QString("O,X"));
    stamp.clearFlag(StampPlotFlagChannelOff);
    QCOMPARE(stamp.flagText(), QString("X"));

    QCOMPARE(stamp.canvasBackground().color(), QColor(Qt::lightGray));
    stamp.setSelected(true);
    QCOMPARE(stamp.canvasBackground().color(), QColor(Qt::black));
    stamp.setSelected(false);
    QCOMPARE(stamp.canvasBackground().color(), QColor(Qt::lightGray));

    stamp.setMarkerColor(QColor(12, 34, 56));
    QCOMPARE(stamp.marker()->styleSheet(), QString("background-color: rgb(12, 34, 56);"));
    const QRect c = stamp.canvas()->geometry();
    QCOMPARE(stamp.marker()->geometry(), QRect(c.right() + 1 - 10, c.top(), 10, 10));

    stamp.setName("B7");
    QCOMPARE(stamp.name(), QString("B7"));

    // The time axis in seconds, whatever prefix the duration comes in.
    stamp.onDurationUpdated(Measurement_t(500.0, PrefixMilli, "s"));
    QCOMPARE(stamp.axisInterval(QwtPlot::xBottom).maxValue(), 0.5);
    stamp.onRangeUpdated(RangedMeasurement_t(-3.0, 7.0, 0.1, PrefixNano, "A"));
    QCOMPARE(stamp.axisInterval(QwtPlot::yLeft).minValue(), -3.0);
    QCOMPARE(stamp.axisInterval(QwtPlot::yLeft).maxValue(), 7.0);
}

// The overview redraws only the canvas for a new trace: what it shows is
// still the present values, and a new range still rescales the trace.
void ChessboardDockWidgetTest::aReplotDrawsTheTraceAsItIsNow()
{
    StampPlot stamp(0, "1", 120, 90);
    stamp.resize(120, 90);
    stamp.onDurationUpdated(Measurement_t(1.0, PrefixNone, "s"));
    stamp.onRangeUpdated(RangedMeasurement_t(-1.0, 1.0, 0.01, PrefixNone, "A"));
    auto arrays = std::make_shared<std::vector<double>>(8, 0.0);
    double* x = arrays->data();
    double* y = arrays->data() + 4;
    for (int i = 0; i < 4; ++i) {
        x[i] = i / 3.0;
    }
    auto* curve = new Curve(2, 1.0);
    curve->bindSamples(x, y, 4, PlotDataGuard{std::make_shared<std::mutex>(), arrays});
    curve->attach(&stamp); // the stamp deletes it
    stamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stamp));

    // White pixels of the canvas in its top and bottom quarters.
    const auto whiteRows = [&stamp](bool top) {
        stamp.replot();
        const QImage image = stamp.canvas()->grab().toImage();
        int white = 0;
        const int from = top ? 0 : image.height() * 3 / 4;
        for (int r = from; r < from + image.height() / 4; ++r) {
            for (int c = 0; c < image.width(); ++c) {
                white += image.pixelColor(c, r) == Qt::white;
            }
        }
        return white;
    };
    QCOMPARE(whiteRows(true), 0); // a flat trace at 0, in the middle
    std::fill(y, y + 4, 0.9);
    QVERIFY(whiteRows(true) > 0);
    QCOMPARE(whiteRows(false), 0);
    // The same values in a range ten times wider sit near the middle again.
    stamp.onRangeUpdated(RangedMeasurement_t(-10.0, 10.0, 0.1, PrefixNone, "A"));
    QCOMPARE(whiteRows(true), 0);
}

QTEST_MAIN(ChessboardDockWidgetTest)
#include "ChessboardDockWidgetTest.moc"
