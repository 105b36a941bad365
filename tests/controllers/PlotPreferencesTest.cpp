// The plot preferences and their controller: the default colours, the
// settings keys, stored values that are no colour, dark mode's inversion and
// its way back, the defaults restored, and the controller's dialog, colour
// chooser, signals and columns by board.
#include "controllers/PlotPreferences.h"
#include "controllers/PlotPreferencesController.h"
#include "support/GuiTestEnvironment.h"
#include "support/InertDevice.h"
#include "view/ColorSelectionButton.h"
#include "view/MainWindow.h"
#include "view/PlotPreferencesDialog.h"

#include <QAction>
#include <QGridLayout>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// clang-format off
// The default colour of channels 0 to 15, as red, green, blue.
const int DefaultRgb[16][3] = {
    {0, 0, 255},   {255, 0, 0},     {0, 255, 0},     {204, 102, 0},
    {160, 160, 164}, {0, 255, 255}, {255, 0, 255},   {255, 255, 0},
    {0, 0, 128},   {128, 0, 0},     {0, 128, 0},     {128, 0, 128},
    {0, 128, 128}, {128, 128, 0},   {128, 128, 128}, {0, 204, 102},
};
// clang-format on

QColor defaultOf(int channel)
{
    // The table repeats every 16 channels: 16 gives entry 0, blue, and 39 gives entry 7, yellow.
    // The channel must not be negative, because % keeps the sign and would index before the table.
    const int* rgb = DefaultRgb[channel % 16];
    return QColor(rgb[0], rgb[1], rgb[2]);
}

// Reads through a fresh QSettings, past any PlotPreferences object, so it shows what was really
// written. A missing key or a value that is no colour gives an invalid QColor.
QColor stored(int channel)
{
    return QSettings().value(PlotPreferences::colorKey(channel)).value<QColor>();
}

// A device with the given current channels and boards.
class BoardsDevice : public tavu_test::InertDevice {
public:
    // One count serves for both voltage and current channels. The counts are inherited members, so
    // they are assigned in the body and cannot stand in the initialiser list.
    BoardsDevice(uint16_t currentChannels, uint16_t boards)
        : InertDevice("BOARDS")
    {
        voltageChannelsNum = currentChannels;
        currentChannelsNum = currentChannels;
        totalBoardsNum = boards;
    }
};

// What the controller emitted, in order.
struct Broadcasts {
    // The lambdas capture this, so the recorder has to stay where it was built; its QObject member
    // already makes it uncopyable. That member is declared last and thus destroyed first, which
    // cuts the connections while the log still exists.
    explicit Broadcasts(PlotPreferencesController& controller)
    {
        using C = PlotPreferencesController;
        QObject::connect(
            &controller, &C::sigCurrentColorChanged, &context, [this](int channel, QColor color) {
                // QColor::name() writes #rrggbb without alpha, so QColor(1, 2, 3) on channel 5 is
                // logged as "color 5 #010203".
                log << QString("color %1 %2").arg(channel).arg(color.name());
            });
        QObject::connect(
            &controller, &C::sigCurrentColorsChanged, &context, [this](QVector<QColor> colors) {
                // The log only notes that a list was sent; its contents are kept here, and a later
                // list replaces an earlier one.
                lastColors = colors;
                log << "colors";
            });
        QObject::connect(&controller, &C::sigBackgroundChanged, &context,
            [this](QColor color) { log << "background " + color.name(); });
    }
    QStringList log;
    QVector<QColor> lastColors;
    QObject context;
};

// Takes the shown colour from the button's palette. The button is looked up by object name and
// used at once, so the channel must have a button in the dialog.
QColor buttonColor(const PlotPreferencesDialog& dialog, int channel)
{
    return dialog.findChild<ColorSelectionButton*>(QString("channelButton%1").arg(channel))
        ->palette()
        .color(QPalette::Button);
}

QPushButton* darkModeButton(const PlotPreferencesDialog& dialog)
{
    return dialog.findChild<QPushButton*>("darkModeButton");
}

} // namespace

class PlotPreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // Runs before each test function and each data row. The tests count on it: they expect default
    // colours from an empty store and count the recorded choosers from zero.
    void init() { env->reset(); }

    void emptyStoreGivesTheDefaultColoursInLightMode()
    {
        // Forty channels run through the sixteen defaults twice and on into a third round, so the
        // repetition is checked as well as the table.
        PlotPreferences preferences(40);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(preferences.getCurrentColor(i), defaultOf(i));
        }
        QCOMPARE(preferences.getCurrentColor(16), QColor(0, 0, 255));
        QCOMPARE(preferences.getCurrentColors().size(), 40);
        QVERIFY(!preferences.isDarkMode());
        QCOMPARE(preferences.getBackgroundColor(), QColor(Qt::white));
        // Loading writes the flag back.
        QCOMPARE(QSettings().value("Preferences/Plot/darkMode").toBool(), false);
        // The number is padded with zeros to three digits at least: 5 becomes 005, 383 fits as it
        // is, and 1234 keeps its four digits. Changing this format would orphan colours that users
        // have already stored.
        QCOMPARE(PlotPreferences::colorKey(5), QString("Preferences/Plot/currentChannel005Color"));
        QCOMPARE(
            PlotPreferences::colorKey(383), QString("Preferences/Plot/currentChannel383Color"));
        QCOMPARE(
            PlotPreferences::colorKey(1234), QString("Preferences/Plot/currentChannel1234Color"));
        // No channel, no colour.
        QVERIFY(!preferences.getCurrentColor(40).isValid());
        QVERIFY(!preferences.getCurrentColor(-1).isValid());
    }

    void storedValuesAreColoursConvertedOrInvalid()
    {
        QSettings settings;
        // Four kinds of stored value: a real QColor, a colour name that converts, a text that
        // names no colour, and a number. Key 4 is left out on purpose, to show the fallback for a
        // missing key.
        settings.setValue(PlotPreferences::colorKey(0), QColor(10, 20, 30));
        settings.setValue(PlotPreferences::colorKey(1), QString("#123456"));
        settings.setValue(PlotPreferences::colorKey(2), QString("no colour at all"));
        settings.setValue(PlotPreferences::colorKey(3), 7);
        settings.setValue("Preferences/Plot/darkMode", true);
        settings.sync();
        PlotPreferences preferences(5);
        QCOMPARE(preferences.getCurrentColor(0), QColor(10, 20, 30));
        QCOMPARE(preferences.getCurrentColor(1), QColor(0x12, 0x34, 0x56));
        // A value that is present but unreadable gives an invalid colour and not the default. Only
        // a missing key, like that of channel 4 below, falls back to the table.
        QVERIFY(!preferences.getCurrentColor(2).isValid());
        QVERIFY(!preferences.getCurrentColor(3).isValid());
        QCOMPARE(preferences.getCurrentColor(4), defaultOf(4));
        // Loading a stored mode inverts nothing.
        QVERIFY(preferences.isDarkMode());
        QCOMPARE(preferences.getBackgroundColor(), QColor(Qt::black));
        QCOMPARE(preferences.getCurrentColor(0), QColor(10, 20, 30));
    }

    void darkModeInvertsStoresAndSwitchesBackExactly()
    {
        // The alpha of 40 is there to show that inversion leaves transparency alone. Both values
        // must be stored before the preferences are constructed, since that is when they are read.
        QSettings().setValue(PlotPreferences::colorKey(2), QColor(10, 20, 30, 40));
        QSettings().setValue(PlotPreferences::colorKey(3), QString("no colour"));
        PlotPreferences preferences(4);
        const QVector<QColor> before = preferences.getCurrentColors();

        preferences.setDarkMode(true);
        // Each component becomes 255 minus itself: blue (0, 0, 255) turns into yellow (255, 255,
        // 0).
        QCOMPARE(preferences.getCurrentColor(0), QColor(255, 255, 0));
        QCOMPARE(stored(0), QColor(255, 255, 0));
        // 255 - 10, 255 - 20 and 255 - 30 give 245, 235 and 225, while the alpha stays 40.
        QCOMPARE(preferences.getCurrentColor(2), QColor(245, 235, 225, 40));
        // A channel without a colour (drawn black) turns white, so that it
        // shows on the black background, and is stored so.
        QCOMPARE(preferences.getCurrentColor(3), QColor(255, 255, 255));
        QCOMPARE(stored(3), QColor(255, 255, 255));
        QCOMPARE(preferences.getBackgroundColor(), QColor(Qt::black));
        QCOMPARE(QSettings().value("Preferences/Plot/darkMode").toBool(), true);
        // The same mode again changes no colour.
        preferences.setDarkMode(true);
        // Inverting twice gives the original back, so a setter that did not compare the modes
        // would turn this channel blue again while the mode stayed dark.
        QCOMPARE(preferences.getCurrentColor(0), QColor(255, 255, 0));

        // The next run reads what was stored.
        PlotPreferences reloaded(4);
        // The stored colours are already the inverted ones. Were they inverted again on loading,
        // channel 0 would read blue here.
        QVERIFY(reloaded.isDarkMode());
        QCOMPARE(reloaded.getCurrentColor(0), QColor(255, 255, 0));

        preferences.setDarkMode(false);
        // Only channels 0 to 2 are compared with the saved list: channel 3 was invalid then and
        // became a real colour on the way through dark mode.
        QCOMPARE(preferences.getCurrentColors().mid(0, 3), before.mid(0, 3));
        // The colourless channel comes back black, as it was drawn.
        QCOMPARE(preferences.getCurrentColor(3), QColor(0, 0, 0));
        QCOMPARE(stored(0), QColor(0, 0, 255));
        QCOMPARE(stored(2), QColor(10, 20, 30, 40));
        QCOMPARE(preferences.getBackgroundColor(), QColor(Qt::white));
    }

    void restoringDefaultsLeavesLightModeAndTheDefaultColours()
    {
        // Twenty channels go past the sixteen defaults, so the restored colours have to repeat
        // too, for channels 16 to 19.
        PlotPreferences preferences(20);
        preferences.setCurrentColor(0, 3, QColor(1, 2, 3));
        QCOMPARE(stored(3), QColor(1, 2, 3));
        preferences.setDarkMode(true);
        // Called while dark mode is on, the harder case: the defaults must end up uninverted.
        // Restoring the colours first and then switching the mode with its inversion would leave
        // channel 0 yellow.
        preferences.restoreDefaults();
        QVERIFY(!preferences.isDarkMode());
        QCOMPARE(preferences.getBackgroundColor(), QColor(Qt::white));
        QCOMPARE(QSettings().value("Preferences/Plot/darkMode").toBool(), false);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(preferences.getCurrentColor(i), defaultOf(i));
            // The defaults are written out for each channel, also for those that were never
            // changed by hand.
            QCOMPARE(stored(i), defaultOf(i));
        }

        // Only colour kind 0 exists, and only channels that exist.
        preferences.setCurrentColor(1, 0, QColor(1, 2, 3));
        // With 20 channels the last index is 19, so 20 is the first one out of range. The call
        // must neither change a colour nor leave a key in the store.
        preferences.setCurrentColor(0, 20, QColor(1, 2, 3));
        preferences.setCurrentColor(0, -1, QColor(1, 2, 3));
        QCOMPARE(preferences.getCurrentColor(0), defaultOf(0));
        QVERIFY(!QSettings().contains(PlotPreferences::colorKey(20)));
    }

    void controllerBuildsItsDialogWithOneColumnPerBoard_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("boards");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        // Rows are channels divided by boards: 384 / 12 = 32. With no board, or with more boards
        // than channels, where 4 / 8 would come to 0, a single column holds all the buttons.
        QTest::newRow("384 channels on 12 boards") << 384 << 12 << 32 << 12;
        QTest::newRow("one board") << 8 << 1 << 8 << 1;
        QTest::newRow("no board") << 4 << 0 << 4 << 1;
        QTest::newRow("more boards than channels") << 4 << 8 << 4 << 1;
        QTest::newRow("no channel") << 0 << 0 << 1 << 1;
    }
    void controllerBuildsItsDialogWithOneColumnPerBoard()
    {
        QFETCH(int, channels);
        QFETCH(int, boards);
        QFETCH(int, rows);
        QFETCH(int, columns);
        BoardsDevice device(static_cast<uint16_t>(channels), static_cast<uint16_t>(boards));
        // No main window is given here, so the controller has to manage without one, and its
        // dialog then has no parent.
        PlotPreferencesController controller(&device, nullptr);
        PlotPreferencesDialog* dialog = controller.getDialog();
        QCOMPARE(dialog->parent(), static_cast<QObject*>(nullptr));
        QCOMPARE(dialog->findChildren<ColorSelectionButton*>().size(), channels);
        auto* grid = dialog->findChild<QGridLayout*>();
        // The row without channels only checks that the dialog is built and has no buttons; it has
        // no last button to look at.
        if (channels > 0) {
            QCOMPARE(grid->rowCount(), rows);
            QCOMPARE(grid->columnCount(), columns);
            // The last channel is the one a wrong count would lose first. For 384 channels it is
            // 383, and 383 % 16 = 15 gives the last table entry, (0, 204, 102).
            QCOMPARE(buttonColor(*dialog, channels - 1), defaultOf(channels - 1));
        }
    }

    void chosenColourIsStoredShownAndSent()
    {
        BoardsDevice device(8, 1);
        PlotPreferencesController controller(&device, nullptr);
        // Connected after the controller is built, so the log holds only what the clicks below
        // cause.
        Broadcasts sent(controller);
        PlotPreferencesDialog& dialog = *controller.getDialog();
        auto* button = dialog.findChild<ColorSelectionButton*>("channelButton5");

        // Cancelled: nothing changes.
        button->click();
        QCOMPARE(env->colorDialogs.size(), std::size_t(1));
        QCOMPARE(env->colorDialogs[0].initial, defaultOf(5));
        QVERIFY(env->colorDialogs[0].parent == nullptr);
        QVERIFY(env->colorDialogs[0].title.isEmpty());
        QVERIFY(sent.log.isEmpty());
        // The missing key shows two things: a cancelled choice is not stored, and loading does not
        // write the default colours out.
        QVERIFY(!QSettings().contains(PlotPreferences::colorKey(5)));
        QCOMPARE(buttonColor(dialog, 5), defaultOf(5));

        env->colorToChoose = QColor(1, 2, 3);
        button->click();
        // A single change sends one signal for that channel only, neither the whole list nor the
        // background.
        QCOMPARE(sent.log, QStringList{"color 5 #010203"});
        QCOMPARE(stored(5), QColor(1, 2, 3));
        QCOMPARE(buttonColor(dialog, 5), QColor(1, 2, 3));
        // The next chooser starts at the chosen colour.
        button->click();
        // The clicks add up in the environment's list, so the latest chooser is the last entry and
        // not the first.
        QCOMPARE(env->colorDialogs.back().initial, QColor(1, 2, 3));
    }

    void darkModeAndDefaultsRepaintAndBroadcastInOrder()
    {
        BoardsDevice device(4, 1);
        PlotPreferencesController controller(&device, nullptr);
        Broadcasts sent(controller);
        PlotPreferencesDialog& dialog = *controller.getDialog();

        controller.broadcastPreferences();
        // The order is part of the contract: first the whole colour list, then the background.
        QCOMPARE(sent.log, (QStringList{"colors", "background #ffffff"}));
        QCOMPARE(sent.lastColors.size(), 4);
        QCOMPARE(sent.lastColors[0], QColor(0, 0, 255));
        QVERIFY(!darkModeButton(dialog)->isChecked());

        sent.log.clear();
        darkModeButton(dialog)->click();
        // One click inverts the colours, stores them, repaints the buttons and sends the same pair
        // as a broadcast. The log was cleared before, so a second pair would show.
        QCOMPARE(sent.log, (QStringList{"colors", "background #000000"}));
        QCOMPARE(sent.lastColors[0], QColor(255, 255, 0));
        QCOMPARE(buttonColor(dialog, 0), QColor(255, 255, 0));
        QCOMPARE(buttonColor(dialog, 1), QColor(0, 255, 255));

        sent.log.clear();
        dialog.findChild<QPushButton*>("restoreDefaultsButton")->click();
        // Exactly one pair again, although the dark mode button is also unchecked: changing the
        // button from code must not send the preferences a second time.
        QCOMPARE(sent.log, (QStringList{"colors", "background #ffffff"}));
        QVERIFY(!darkModeButton(dialog)->isChecked());
        QCOMPARE(buttonColor(dialog, 0), QColor(0, 0, 255));
        QCOMPARE(QSettings().value("Preferences/Plot/darkMode").toBool(), false);
        QCOMPARE(stored(0), QColor(0, 0, 255));
    }

    void storedDarkModeIsShownByTheBroadcast()
    {
        // Stored before the controller exists, so that dark mode comes from loading and not from a
        // click on the button.
        QSettings().setValue("Preferences/Plot/darkMode", true);
        QSettings().setValue(PlotPreferences::colorKey(1), QString("no colour"));
        BoardsDevice device(2, 1);
        PlotPreferencesController controller(&device, nullptr);
        Broadcasts sent(controller);
        controller.broadcastPreferences();
        QVERIFY(darkModeButton(*controller.getDialog())->isChecked());
        QCOMPARE(sent.log, (QStringList{"colors", "background #000000"}));
        // Loading keeps the colour invalid even in dark mode. It only becomes white when the mode
        // is switched, so receivers of the list must cope with invalid entries.
        QVERIFY(!sent.lastColors[1].isValid());
        // A channel without a colour is drawn without harm.
        QVERIFY(!controller.getDialog()->grab().isNull());
    }

    void windowRunsTheDialogWhileTheControllerLives()
    {
        // Declared before the controller, so the window outlives it even if a check fails and the
        // test returns early.
        MainWindow window;
        auto* plots = window.findChild<QAction*>("plotsAction");
        window.updateConnectionState(true, Success);
        // Nothing to run before the connection hands a dialog over.
        QVERIFY(!plots->isEnabled());
        BoardsDevice device(4, 1);
        // Constructing the controller with a window is enough to hand the dialog over; no further
        // call is needed to enable the action.
        auto controller = std::make_unique<PlotPreferencesController>(&device, &window);
        QVERIFY(plots->isEnabled());
        // The environment records the dialogs that were run by their window title, so a title of
        // its own identifies this one.
        controller->getDialog()->setWindowTitle("preferences under test");
        plots->trigger();
        QCOMPARE(env->dialogs, QStringList{"preferences under test"});

        // The controller has to withdraw its dialog from the window when it goes. Otherwise the
        // action would stay enabled with a dialog that no longer exists.
        controller.reset();
        QVERIFY(!plots->isEnabled());
        plots->trigger();
        // Still the one dialog from before: triggering the action after the controller has gone
        // runs nothing.
        QCOMPARE(env->dialogs.size(), 1);
        window.updateConnectionState(false, Success);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Supplies main(), which creates the application object and runs the private slots. The moc file
// has to be included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(PlotPreferencesTest)
#include "PlotPreferencesTest.moc"
