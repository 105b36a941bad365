// The plot-preferences dialog and its colour buttons: one column per board,
// a single column when the count per board is of no use, the buttons' texts,
// size and colour, and the dialog's three signals.
#include "view/PlotPreferencesDialog.h"
#include "support/GuiTestEnvironment.h"
#include "view/ColorSelectionButton.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Builds dialogs for various channel counts and reads them back through object names, grid cells,
// size hints, palettes and recorded signals. Channels count from 0 in object names, in signals and
// in setChannelColor, while the button texts count from 1. Buttons are looked up by name, and the
// grid helper builds on that lookup to find a button's cell. The dialogs are local to each test;
// the one thing the tests share is the environment made before the first of them.
ColorSelectionButton* channelButton(const PlotPreferencesDialog& dialog, int channel)
{
    return dialog.findChild<ColorSelectionButton*>(QString("channelButton%1").arg(channel));
}

// Row and column of a channel's button in the dialog's grid.
QPoint cellOf(const PlotPreferencesDialog& dialog, int channel)
{
    auto* grid = dialog.findChild<QGridLayout*>();
    const int index = grid->indexOf(channelButton(dialog, channel));
    // getItemPosition leaves these untouched for an index outside the grid, so a button that is
    // not in it yields (-1, -1), which matches no expected cell.
    int row = -1;
    int column = -1;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // x is the column and y the row, the order the expected points use too.
    return QPoint(column, row);
}

} // namespace

class PlotPreferencesDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void eachBoardHasAColumnOfButtons_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("perBoard");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("384 channels, 32 per board") << 384 << 32 << 32 << 12;
        // Ten channels in fours fill columns of 4, 4 and 2, so the column count is rounded up to
        // 3.
        QTest::newRow("uneven last board") << 10 << 4 << 4 << 3;
        QTest::newRow("one board") << 4 << 4 << 4 << 1;
        // Zero cannot serve as a divisor. The channels then form one column, with as many rows as
        // there are channels.
        QTest::newRow("no count per board") << 4 << 0 << 4 << 1;
        QTest::newRow("negative count per board") << 3 << -2 << 3 << 1;
    }
    void eachBoardHasAColumnOfButtons()
    {
        QFETCH(int, channels);
        QFETCH(int, perBoard);
        QFETCH(int, rows);
        QFETCH(int, columns);
        PlotPreferencesDialog dialog(channels, perBoard);
        QCOMPARE(dialog.findChildren<ColorSelectionButton*>().size(), channels);
        auto* grid = dialog.findChild<QGridLayout*>();
        QCOMPARE(grid->rowCount(), rows);
        QCOMPARE(grid->columnCount(), columns);
        for (int i = 0; i < channels; ++i) {
            QCOMPARE(channelButton(dialog, i)->text(), QString::number(i + 1));
            // Channels run down a column before starting the next: with 32 rows, channel 33 sits
            // in column 1, row 1. Dividing by rows and not by perBoard keeps this valid for the
            // zero and negative cases.
            QCOMPARE(cellOf(dialog, i), QPoint(i / rows, i % rows));
        }
    }

    void buttonsBeyondTheScreenScroll()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // A small device shows every button.
        PlotPreferencesDialog small(8, 4);
        auto* area = small.findChild<QScrollArea*>("channelButtonsArea");
        // The area is at least as large as its content wants to be, so nothing needs scrolling.
        QCOMPARE(area->minimumSize(), area->widget()->sizeHint());

        // 32 rows of 30-pixel buttons are taller than most of the screen:
        // the area keeps within it and scrolls, never sideways.
        PlotPreferencesDialog tall(384, 32);
        area = tall.findChild<QScrollArea*>("channelButtonsArea");
        // Precondition of this case. With 1080 usable pixels the limit is 810, while the buttons
        // alone take 32 * 30 = 960.
        QVERIFY(area->widget()->sizeHint().height() > screen.height() * 3 / 4);
        // Multiplying before dividing matters for the exact comparison: 1079 * 3 / 4 is 809, but
        // 1079 / 4 * 3 is 807.
        QCOMPARE(area->minimumHeight(), screen.height() * 3 / 4);
        // The extra width leaves room for the vertical scroll bar, which would otherwise cover
        // part of the content and force sideways scrolling.
        QVERIFY(area->minimumWidth() > area->widget()->sizeHint().width());

        // So does a row of buttons wider than the screen.
        PlotPreferencesDialog wide(384, 1);
        area = wide.findChild<QScrollArea*>("channelButtonsArea");
        // One channel per board gives 384 columns, at least 11520 pixels of buttons, so the width
        // is capped at four fifths of the screen.
        QCOMPARE(area->minimumWidth(), screen.width() * 4 / 5);
        QVERIFY(area->minimumHeight() <= screen.height() * 3 / 4);
    }

    void buttonsEmitTheirChannelTheModeAndTheDefaults()
    {
        PlotPreferencesDialog dialog(40, 32);
        QVERIFY(dialog.findChild<QLabel*>()->text() == QString("Current channels colors:"));
        QSignalSpy channels(&dialog, &PlotPreferencesDialog::channelButtonClicked);
        QSignalSpy dark(&dialog, &PlotPreferencesDialog::darkModeButtonClicked);
        QSignalSpy defaults(&dialog, &PlotPreferencesDialog::restoreDefaultButtonClicked);

        // Channel 33 is in the second column, so a signal carrying the row, 1, instead of the
        // channel would be noticed.
        channelButton(dialog, 33)->click();
        QCOMPARE(channels.size(), 1);
        QCOMPARE(channels.at(0).at(0).toInt(), 33);

        auto* darkMode = dialog.findChild<QPushButton*>("darkModeButton");
        QCOMPARE(darkMode->text(), QString("Dark mode"));
        QVERIFY(darkMode->isCheckable());
        // Two clicks switch the mode on and off again; each signal must carry the state after its
        // click.
        darkMode->click();
        darkMode->click();
        QCOMPARE(dark.size(), 2);
        QCOMPARE(dark.at(0).at(0).toBool(), true);
        QCOMPARE(dark.at(1).at(0).toBool(), false);
        // Setting the check state is no click.
        dialog.setDarkModeChecked(true);
        QVERIFY(darkMode->isChecked());
        // Still 2: the signal must follow clicks, not every change of the check state, or this
        // call would have added a third.
        QCOMPARE(dark.size(), 2);

        auto* restore = dialog.findChild<QPushButton*>("restoreDefaultsButton");
        QCOMPARE(restore->text(), QString("Restore defaults"));
        restore->click();
        QCOMPARE(defaults.size(), 1);
        // The colour buttons are push buttons as well, so the 40 of them are counted along with
        // the two named ones.
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 40 + 2);
    }

    void colourButtonsShowTheirColour()
    {
        ColorSelectionButton button;
        QVERIFY(button.isFlat());
        QCOMPARE(button.size(), QSize(30, 30));
        QCOMPARE(button.minimumSize(), QSize(30, 30));
        QCOMPARE(button.maximumSize(), QSize(30, 30));
        QVERIFY(button.autoFillBackground());
        QCOMPARE(button.palette().color(QPalette::Button), QColor(Qt::white));
        button.setColor(QColor(204, 102, 0));
        // The colour is needed in each of these groups, or the button would change its look when
        // its window loses focus or it is disabled.
        for (QPalette::ColorGroup group :
            {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(button.palette().brush(group, QPalette::Button).color(), QColor(204, 102, 0));
            // A brush can hold the right colour and still paint nothing if its style is not solid.
            QCOMPARE(button.palette().brush(group, QPalette::Button).style(), Qt::SolidPattern);
        }
        // The filled square shows the colour.
        const QImage shown = button.grab().toImage();
        // grab() renders the button without showing it. The pixel lies near the corner, inside the
        // filled area.
        QCOMPARE(QColor(shown.pixel(2, 2)), QColor(204, 102, 0));
        // The channel number stays readable: white on dark colours, black
        // on light ones.
        const struct {
            // Blue and green each have one component at full strength but need different text
            // colours, so the components must be weighted. An invalid colour has components of 0
            // like black, yet expects black text, so it needs a case of its own.
            QColor fill;
            QColor text;
        } texts[] = {{Qt::blue, Qt::white}, {Qt::darkRed, Qt::white}, {Qt::green, Qt::black},
            {Qt::yellow, Qt::black}, {QColor(), Qt::black}};
        for (const auto& t : texts) {
            button.setColor(t.fill);
            QCOMPARE(button.palette().color(QPalette::ButtonText), t.text);
        }

        // Colours go to kind 0 only, and only to buttons that exist; an
        // invalid colour is drawn without harm.
        PlotPreferencesDialog dialog(2, 2);
        // The arguments are kind, channel and colour. Of these four calls just this one may take
        // effect: the next has kind 1, and channels 2 and -1 lie outside 0 to 1.
        dialog.setChannelColor(0, 1, Qt::red);
        dialog.setChannelColor(1, 0, Qt::green);
        dialog.setChannelColor(0, 2, Qt::green);
        dialog.setChannelColor(0, -1, Qt::green);
        QCOMPARE(channelButton(dialog, 1)->palette().color(QPalette::Button), QColor(Qt::red));
        QCOMPARE(channelButton(dialog, 0)->palette().color(QPalette::Button), QColor(Qt::white));
        dialog.setChannelColor(0, 0, QColor());
        // grab() forces a paint, so the invalid colour really goes through the drawing code.
        QVERIFY(!dialog.grab().isNull());
    }

private:
    // Lives as long as the test object and so outlasts the dialogs, which are locals of the test
    // functions.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(PlotPreferencesDialogTest)
#include "PlotPreferencesDialogTest.moc"
