// Recording settings: what the dialog shows, stores and sends.
#include "view/RecordSettingsDialog.h"
#include "main/AppSetup.h"
#include "support/GuiTestEnvironment.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// The pointers come from looking up object names in the dialog's child tree, so a renamed widget
// gives null here and the first use of it crashes the test. The dialog owns the widgets. A Widgets
// must therefore be made after its dialog and not used once that dialog is gone.
struct Widgets {
    explicit Widgets(RecordSettingsDialog& dialog)
        : addDate(dialog.findChild<QCheckBox*>("addDateCheckBox"))
        , abf(dialog.findChild<QRadioButton*>("abfRadio"))
        , withCurrent(dialog.findChild<QRadioButton*>("voltageWithCurrentRadio"))
        , separate(dialog.findChild<QRadioButton*>("voltageSeparateRadio"))
        , noVoltage(dialog.findChild<QRadioButton*>("noVoltageRadio"))
        , decimation(dialog.findChild<QSpinBox*>("decimationSpinBox"))
        , duration(dialog.findChild<QDoubleSpinBox*>("recordDurationSpinBox"))
        , chunk(dialog.findChild<QSpinBox*>("chunkDurationSpinBox"))
        , ok(dialog.findChild<QPushButton*>("okButton"))
        , cancel(dialog.findChild<QPushButton*>("cancelButton"))
    { }
    QCheckBox* addDate;
    QRadioButton* abf;
    QRadioButton* withCurrent;
    QRadioButton* separate;
    QRadioButton* noVoltage;
    QSpinBox* decimation;
    QDoubleSpinBox* duration;
    QSpinBox* chunk;
    QPushButton* ok;
    QPushButton* cancel;
};

} // namespace

// Each case builds its own dialog and checks it against the settings store. State passes from one
// dialog to the next through QSettings alone, which is how a later run of the program would find
// it.
class RecordSettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A queued connection copies the signal's argument by its registered type, so the
        // registration has to come before the first such connection is made.
        app_setup::registerQueuedTypes();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    // QtTest calls this before each test function and before each data row. The cases rely on it
    // for an empty store: values left by the round trip would break the check of the defaults.
    void init() { env->reset(); }

    void emptyStoreShowsTheDefaults()
    {
        RecordSettingsDialog dialog;
        Widgets w(dialog);
        QCOMPARE(dialog.windowTitle(), QString("Recording properties"));
        QVERIFY(!w.addDate->isChecked());
        QVERIFY(w.abf->isChecked());
        QVERIFY(w.withCurrent->isChecked());
        QCOMPARE(w.decimation->value(), 1000);
        // The text is compared and not the value, because the box shows a word here in place of a
        // number.
        QCOMPARE(w.duration->text(), QString("Unlimited"));
        QCOMPARE(w.chunk->text(), QString("Disabled"));
        // Enabled after start-up whatever option is shown, until one is clicked.
        QVERIFY(w.decimation->isEnabled());
        w.noVoltage->click();
        QVERIFY(!w.decimation->isEnabled());
        w.separate->click();
        QVERIFY(w.decimation->isEnabled());
    }

    // OK stores the six keys with their types and sends the settings; a new
    // dialog (the next run of the program) shows them again.
    void settingsRoundTripThroughTheStore()
    {
        // Both variables are declared outside the inner block because the lambda fills them while
        // the dialog lives and they are checked after it is destroyed.
        RecordSettingsDialog::RecordSettings_t sent;
        int sends = 0;
        {
            RecordSettingsDialog dialog;
            Widgets w(dialog);
            // Received through a queued connection, as the recorder's thread
            // receives it, under the registered name.
            QObject receiver;
            connect(
                &dialog, &RecordSettingsDialog::sigSettingsSet, &receiver,
                [&](RecordSettingsDialog::RecordSettings_t s) {
                    sent = s;
                    ++sends;
                },
                Qt::QueuedConnection);
            w.addDate->setChecked(true);
            // A click and not setChecked(), since clicking is what a user does and what makes the
            // decimation box follow the chosen option.
            w.separate->click();
            w.decimation->setValue(25);
            w.duration->setValue(12.5);
            w.chunk->setValue(60);
            w.ok->click();
            QVERIFY(!dialog.isVisible());
            // The queued call runs only when the event loop turns, and QTRY_COMPARE keeps it
            // turning until the count matches or the wait times out. A plain QCOMPARE would still
            // see 0.
            QTRY_COMPARE(sends, 1);
        }
        QCOMPARE(sent.addDate, true);
        QCOMPARE(sent.recordFormat, 0);
        // 1 stands for the "separate" option. The "with current" option is 0, as the out-of-range
        // case below shows.
        QCOMPARE(sent.voltageFormat, 1);
        QCOMPARE(sent.voltageDecimationFactor, 25);
        QCOMPARE(sent.recordDuration, 12.5);
        QCOMPARE(sent.chunkDuration, 60.0);

        // A default-constructed QSettings opens the store by the application's own names. The keys
        // are spelled out in full, so a renamed key, which would lose users' saved settings, fails
        // here.
        QSettings settings;
        QCOMPARE(settings.value("Protocol/Settings/addDate").toBool(), true);
        QCOMPARE(settings.value("Protocol/Settings/recordFormat").toInt(), 0);
        QCOMPARE(settings.value("Protocol/Settings/voltageFormat").toInt(), 1);
        QCOMPARE(settings.value("Protocol/Settings/voltageDecimationFactor").toUInt(), 25u);
        QCOMPARE(settings.value("Protocol/Settings/recordDuration").toDouble(), 12.5);
        QCOMPARE(settings.value("Protocol/Settings/chunkDuration").toUInt(), 60u);

        RecordSettingsDialog reopened;
        Widgets w(reopened);
        QVERIFY(w.addDate->isChecked());
        QVERIFY(w.separate->isChecked());
        QCOMPARE(w.decimation->value(), 25);
        QCOMPARE(w.duration->value(), 12.5);
        QCOMPARE(w.chunk->value(), 60);

        // emitSettings sends what the store holds.
        QSignalSpy spy(&reopened, &RecordSettingsDialog::sigSettingsSet);
        // The spy is connected directly, so the signal is already recorded when emitSettings()
        // returns and no event loop is needed.
        reopened.emitSettings();
        QCOMPARE(spy.count(), 1);
        const auto again = spy.at(0).at(0).value<RecordSettingsDialog::RecordSettings_t>();
        QCOMPARE(again.voltageDecimationFactor, 25);
        QCOMPARE(again.chunkDuration, 60.0);
    }

    // Stored values the dialog cannot show are corrected on loading: format 5 matches no option
    // and falls back to the first one, and a factor of 1 is raised to the box's minimum of 2. OK
    // then writes the corrected 0 and 2 over the bad values.
    void outOfRangeStoredValues()
    {
        QSettings settings;
        settings.setValue("Protocol/Settings/voltageFormat", 5);
        settings.setValue("Protocol/Settings/voltageDecimationFactor", 1u);
        settings.sync();
        RecordSettingsDialog dialog;
        Widgets w(dialog);
        QVERIFY(w.withCurrent->isChecked());
        QCOMPARE(w.decimation->value(), 2);
        w.ok->click();
        QCOMPARE(QSettings().value("Protocol/Settings/voltageFormat").toInt(), 0);
        QCOMPARE(QSettings().value("Protocol/Settings/voltageDecimationFactor").toUInt(), 2u);
    }

    // Every way of leaving without "OK" restores the stored values and
    // sends nothing.
    void leavingWithoutOkRestoresTheStoredValuesAndSendsNothing_data()
    {
        // Each row runs the test below once, with a freshly reset store.
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("window closed") << "close";
    }
    void leavingWithoutOkRestoresTheStoredValuesAndSendsNothing()
    {
        QFETCH(QString, way);
        // 7 differs both from the default and from the 5 typed below, so finding 7 at the end
        // proves that the stored value came back.
        QSettings().setValue("Protocol/Settings/chunkDuration", 7u);
        RecordSettingsDialog dialog;
        Widgets w(dialog);
        // The dialog has to be open first, otherwise the check that it is no longer visible would
        // pass without any of the three ways doing anything.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy spy(&dialog, &RecordSettingsDialog::sigSettingsSet);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        w.addDate->setChecked(true);
        w.noVoltage->click();
        w.chunk->setValue(5);
        if (way == "cancel") {
            w.cancel->click();
        } else if (way == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
        QVERIFY(!dialog.isVisible());
        // All three ways must end in a single rejection. A count of 2 would mean that one way out
        // runs the rejection twice.
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!w.addDate->isChecked());
        QVERIFY(w.withCurrent->isChecked());
        QCOMPARE(w.chunk->value(), 7);
        // Restoring reads the store without writing to it, so a key that was absent stays absent
        // and does not appear with its default.
        QVERIFY(!QSettings().contains("Protocol/Settings/addDate"));
        QCOMPARE(QSettings().value("Protocol/Settings/chunkDuration").toUInt(), 7u);
    }

private:
    // Created in initTestCase() and destroyed with the test object, which QTEST_MAIN destroys
    // before the application object.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(RecordSettingsDialogTest)
#include "RecordSettingsDialogTest.moc"
