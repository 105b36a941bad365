// The measurements overview against a device that logs its calls: the CSV
// export (a golden file written under a decimal-comma locale, the default
// lines, every current channel whatever the selection, an unwritable file
// reported), the table's rows for the selected channels, the values as
// "%f" with offsets and liquid-junction voltages in a readable prefix, short
// device lists, and the statistics consumer running while the dock shows.
#include "controllers/MeasurementOverviewController.h"
#include "analysis/LiveStatisticsConsumer.h"
#include "controllers/MeasurementOverviewData.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "support/DecimalCommaLocale.h"
#include "support/GuiTestEnvironment.h"
#include "support/PanelDevice.h"
#include "support/TestDataDir.h"
#include "view/CopyableTable.h"
#include "view/MainWindow.h"
#include "view/MeasurementsOverviewDockWidget.h"

#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <memory>

using tavu_test::PanelDevice;

namespace {

// Everything one test needs: a call-logging device, the window that takes the dock, and the
// facade, producer and controller built on them. The members hold raw pointers to one another, so
// the order in which they are made and destroyed matters.
struct Connection {
    explicit Connection(uint16_t channels = 3)
    {
        // Channels and ranges are set before the facade and the controller exist, so whatever
        // these read while being constructed is already in place.
        device.setChannels(channels);
        device.offerVcCurrentRanges({{-200.0, 200.0, 0.01, PrefixPico, "A"}});
        facade = std::make_unique<DeviceFacade>(&device, std::string());
        producer = std::make_unique<DeviceDataProducer>(facade.get());
        controller = std::make_unique<MeasurementOverviewController>(
            facade.get(), producer.get(), &window);
    }
    // The controller holds raw pointers to the producer, the facade and the window, and the
    // producer one to the facade, so they go in that order. The facade, the window and the device
    // follow as members, in reverse order of declaration. A test may have reset the controller
    // already; resetting it again does nothing.
    ~Connection()
    {
        controller.reset();
        producer.reset();
    }
    // Replaces the selection instead of adding to it; the channels count from 0, and an empty list
    // leaves none selected. The controller is told by hand, after the last change, so it sees the
    // finished selection.
    void select(std::initializer_list<int> channels)
    {
        device.setAllChannelsSelected(false);
        for (int c : channels) {
            device.setChannelSelected(static_cast<uint16_t>(c), true);
        }
        controller->onChannelsUpdated();
    }
    // What the consumer would emit, one entry per current channel.
    void deliver(const StatisticsResultWrapper& results)
    {
        emit controller->getConsumer()->sigResult(results);
        // If the signal is delivered through the event queue, the results have arrived by the time
        // the caller looks at the table.
        QCoreApplication::processEvents();
    }
    // Row 0 holds the titles, so the selected channels start at row 1. A cell without an item
    // gives a null string, which compares equal to an empty text.
    QString cell(int row, int column) const
    {
        QTableWidgetItem* item = controller->getDockWidget()->getTable()->item(row, column);
        return item != nullptr ? item->text() : QString();
    }
    // Sets the path the save dialog will answer with, presses the dock's button and reads the file
    // back at once, so the export has to be complete when click() returns. A file that cannot be
    // opened gives an empty string, as does an empty path.
    QString extract(const QString& path, tavu_test::GuiTestEnvironment& env)
    {
        env.fileToSave = path;
        for (QPushButton* button : controller->getDockWidget()->findChildren<QPushButton*>()) {
            if (button->text() == "extract") {
                button->click();
            }
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    PanelDevice device;
    MainWindow window;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<DeviceDataProducer> producer;
    std::unique_ptr<MeasurementOverviewController> controller;
};

// The same figures for each channel; only the index differs. The conductance is a fixed figure,
// not the ratio of the two means (1500.25 pA over -12.5 mV would be about -120 nS), so a test sees
// whether it is passed on as delivered.
StatisticsResult statistics(uint32_t channel)
{
    StatisticsResult s;
    s.channel = channel;
    s.meanVoltage = Measurement_t(-12.5, PrefixMilli, "V");
    s.voltageStd = Measurement_t(0.1234567, PrefixMilli, "V");
    s.meanCurrent = Measurement_t(1500.25, PrefixPico, "A");
    s.currentStd = Measurement_t(1e-7, PrefixPico, "A");
    s.conductance = Measurement_t(0.28, PrefixNano, "S");
    return s;
}

// Compared character for character, spaces included: the index and seven pairs of value and unit,
// 15 fields like the table's 15 columns.
const QString Header = "Channel idx,Mean Voltage,unit,Std Voltage,unit,Mean Current, unit,Std "
                       "Current,unit,Conductivity,unit,Offset Recalibration,unit,Liquid "
                       "Junction,unit\n";
// The index is 0 too, whichever channel the line stands for, because it comes from a default entry
// and not from the line's position.
const QString DefaultLine = "0,0, ,0, ,0, ,0, ,0, ,0, ,0, \n";

} // namespace

class MeasurementOverviewControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init() { env->reset(); }

    void theExportHoldsEveryChannelWithDefaultsForWhatIsMissing()
    {
        Connection connection;
        // Only channel 1 is selected, yet three lines are expected below: the selection governs
        // the table, not the export.
        connection.select({1});
        const QString before = connection.extract(env->homePath() + "/before.csv", *env);
        QCOMPARE(before, Header + DefaultLine + DefaultLine + DefaultLine);
        QCOMPARE(env->saveFileDialogs.size(), std::size_t(1));
        QCOMPARE(env->saveFileDialogs[0].caption, QString("Save File"));
        QCOMPARE(env->saveFileDialogs[0].folder, env->homePath());
        QCOMPARE(env->saveFileDialogs[0].filter, QString("Csv Files (*.csv);;All Files (*)"));

        // In force before the results arrive and the file is written: a figure such as -12,5 would
        // split into two CSV fields and shift the rest of the line.
        tavu_test::DecimalCommaLocale comma;
        connection.deliver({StatisticsResult(), statistics(1), StatisticsResult()});
        // The device holds offsets and liquid-junction voltages for two
        // channels only: the third is written as a default entry.
        CalibrationParams_t calibration;
        // The single inner list goes with the one current range the fixture offers; its entries
        // are per channel, here for channels 0 and 1.
        calibration.vcCurrentOffsets = {{Measurement_t(), Measurement_t(2e-12, PrefixNone, "A")}};
        connection.device.calibration = calibration;
        // The offsets shown depend on the modality, so it is set before the controller is told to
        // fetch them.
        connection.device.setModality(VoltageClamp);
        connection.controller->onOffsetRecalibrationResult(false);
        connection.device.setLiquidJunctionVoltages(
            {Measurement_t(), Measurement_t(-0.0035, PrefixNone, "V"), Measurement_t()});
        connection.controller->onLiquidJunctionResult(false);
        const QString after = connection.extract(env->homePath() + "/after.csv", *env);
        QFile golden(
            QString::fromUtf8(TAVU_TEST_DATA_DIR) + "/measurements_overview/three_channels.csv");
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(after, QString::fromUtf8(golden.readAll()));
        QVERIFY(env->warnings.empty());
    }

    // A conductance the means do not define (a mean voltage near zero) is
    // shown as undefined in the table and the file, never as a figure.
    void anUndefinedConductanceShowsAsUndefined()
    {
        Connection connection(2);
        connection.select({0, 1});
        StatisticsResult undefined = statistics(1);
        undefined.meanVoltage = Measurement_t(0.01, PrefixMilli, "V");
        // The NaN is put in by hand: this test covers how an undefined value is displayed, not
        // when the means lead to one.
        undefined.conductance = Measurement_t(std::nan(""), PrefixNano, "S");
        connection.deliver({statistics(0), undefined});
        QCOMPARE(connection.cell(1, 9), QString("0.280000"));
        QCOMPARE(connection.cell(2, 9), QString("undefined"));
        QCOMPARE(connection.cell(2, 10), QString("nS"));
        const QString file = connection.extract(env->homePath() + "/undefined.csv", *env);
        const QStringList lines = file.split('\n');
        // The header, two channels and the empty piece after the final newline.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].contains(",0.28,nS,"), qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(",undefined,nS,"), qPrintable(lines[2]));
        QVERIFY2(!file.contains("nan"), qPrintable(file));
    }

    void anExportThatCannotBeWrittenIsReported()
    {
        Connection connection;
        // The folder does not exist, so the file cannot even be opened for writing.
        connection.extract(env->homePath() + "/missing/folder/out.csv", *env);
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].title, QString("Warning"));
        QCOMPARE(env->warnings[0].text, QString("File could not be saved."));
        // A cancelled dialog writes and reports nothing.
        env->warnings.clear();
        connection.extract(QString(), *env);
        QVERIFY(env->warnings.empty());
        // A device that is full also fails the export.
        QFile full("/dev/full");
        if (full.exists()) {
            // On Linux /dev/full opens normally and refuses the data with "no space left", which
            // for a short buffered text may show only at the flush. So checking that the file
            // opened is not enough. The data class is called directly, without dialog or message
            // box.
            MeasurementOverviewData data({}, 3, 3);
            QVERIFY(!data.exportCsv("/dev/full"));
        }
    }

    void theTableShowsTheSelectedChannels()
    {
        Connection connection(6);
        MeasurementsOverviewDockWidget* dock = connection.controller->getDockWidget();
        QCOMPARE(dock->objectName(), QString("measurementsOverviewDW"));
        QCOMPARE(dock->windowTitle(), QString("Measurements Overview"));
        QCOMPARE(dock->getTable()->columnCount(), 15);
        const char* titles[] = {"Channel index", "Mean Voltage", "Unit", "Voltage RMS", "Unit",
            "Mean Current", "Unit", "Current RMS", "Unit", "Conductivity", "Unit",
            "Offset recalibration", "Unit", "Liquid junction", "Unit"};
        for (int column = 0; column < 15; ++column) {
            QCOMPARE(connection.cell(0, column), QString(titles[column]));
        }
        connection.select({});
        QCOMPARE(dock->getTable()->rowCount(), 1);

        connection.select({2, 5});
        QCOMPARE(dock->getTable()->rowCount(), 3);
        tavu_test::DecimalCommaLocale comma;
        StatisticsResultWrapper results;
        // One entry for each of the six channels, selected or not: the table picks its rows'
        // entries by channel index.
        for (uint32_t c = 0; c < 6; ++c) {
            results.push_back(statistics(c));
        }
        connection.deliver(results);
        // The table counts channels from 1, so channel 2 shows as 3; the CSV file counts from 0.
        QCOMPARE(connection.cell(1, 0), QString("3"));
        QCOMPARE(connection.cell(2, 0), QString("6"));
        QCOMPARE(connection.cell(1, 1), QString("-12.500000"));
        QCOMPARE(connection.cell(1, 2), QString("mV"));
        // The deviation of 1e-7 pA rounds to zero at six decimals; the table keeps the prefix it
        // was given and does not look for a smaller one.
        QCOMPARE(connection.cell(1, 7), QString("0.000000"));
        QCOMPARE(connection.cell(1, 10), QString("nS"));

        // Offsets in base units show in a readable prefix.
        CalibrationParams_t calibration;
        calibration.vcCurrentOffsets
            = {std::vector<Measurement_t>(6, Measurement_t(2e-12, PrefixNone, "A"))};
        calibration.vcCurrentOffsets[0][5] = Measurement_t(0.0, PrefixNone, "A");
        connection.device.calibration = calibration;
        connection.controller->onOffsetRecalibrationResult(false);
        QCOMPARE(connection.cell(1, 11), QString("2.000000"));
        QCOMPARE(connection.cell(1, 12), QString("pA"));
        QCOMPARE(connection.cell(2, 11), QString("0.000000"));
        // Zero has no prefix that would make it more readable, so it stays in base units, where a
        // blank stands in the prefix's place.
        QCOMPARE(connection.cell(2, 12), QString(" A"));
        connection.device.setLiquidJunctionVoltages(
            std::vector<Measurement_t>(6, Measurement_t(-0.0035, PrefixNone, "V")));
        connection.controller->onLiquidJunctionResult(false);
        QCOMPARE(connection.cell(2, 13), QString("-3.500000"));
        QCOMPARE(connection.cell(2, 14), QString("mV"));
        // A shorter list: the rows without an entry show empty cells.
        dock->setLiquidJunctionResults(
            std::vector<Measurement_t>(4, Measurement_t(-0.0035, PrefixNone, "V")));
        // Four entries cover channels 0 to 3: row 1 (channel 2) has one, row 2 (channel 5) has
        // none. Looked up by row instead of by channel, both would have found a value.
        QCOMPARE(connection.cell(1, 13), QString("-3.500000"));
        QCOMPARE(connection.cell(2, 13), QString());
        QCOMPARE(connection.cell(2, 14), QString());
        // Offsets of no table, and a refresh that is only a start, leave
        // the cells as they were.
        connection.device.setModality(DynamicClamp);
        connection.controller->onOffsetRecalibrationResult(false);
        connection.controller->onOffsetRecalibrationResult(true);
        connection.controller->onLiquidJunctionResult(true);
        QCOMPARE(connection.cell(1, 11), QString("2.000000"));
        QCOMPARE(connection.cell(1, 13), QString("-3.500000"));
        // Statistics shorter than the selection.
        connection.deliver({statistics(0)});
        // Even the index cell is emptied, since channel 2 has no entry in a list of one.
        QCOMPARE(connection.cell(1, 0), QString());
    }

    void theStatisticsRunWhileTheDockShows()
    {
        Connection connection;
        LiveStatisticsConsumer* consumer = connection.controller->getConsumer();
        QVERIFY(!consumer->isRunning());
        // A dock inside a hidden window does not become visible when shown, so the window comes
        // first.
        connection.window.show();
        MeasurementsOverviewDockWidget* dock = connection.controller->getDockWidget();
        dock->show();
        QVERIFY(consumer->isRunning());
        dock->hide();
        QVERIFY(!consumer->isRunning());
        // While hidden, exports write the last statistics received.
        connection.deliver({statistics(0), statistics(1), statistics(2)});
        // The leading newline ties the 2 to the start of a line, the index of the last channel.
        QVERIFY(connection.extract(env->homePath() + "/hidden.csv", *env).contains("\n2,-12.5,mV"));
        dock->show();
        QVERIFY(consumer->isRunning());
        // Destroyed while the dock shows and the consumer runs. The dock must be gone from the
        // window at once, as no events are processed before the check.
        connection.controller.reset();
        QVERIFY(connection.window.findChild<MeasurementsOverviewDockWidget*>() == nullptr);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(MeasurementOverviewControllerTest)
#include "MeasurementOverviewControllerTest.moc"
