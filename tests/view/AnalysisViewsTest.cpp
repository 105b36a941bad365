// The I/V graph and spectrum views: the fit table's rows and captions, the
// values written in "%f" with a full stop under any locale, units with their
// prefix, rows kept between fits, fit entries that do not fit the table,
// copying from anywhere in the view, the buttons, and the integration window
// that reports only finished edits.
#include "support/DecimalCommaLocale.h"
#include "support/GuiTestEnvironment.h"
#include "view/CopyableTable.h"
#include "view/ImageResources.h"
#include "view/IvGraphWidget.h"
#include "view/PowerDensityWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Drives the I/V graph and spectrum views through their child widgets, found by object name, and
// checks cell texts, tool tips, signals and the clipboard. Fits go in through setFitResults(),
// keyed by channel index from 0, and are read back as strings by cell() and rowTexts(). Row 0 of
// the table holds the captions, so channel n stands in row n + 1. Each test builds its own view,
// while the environment is shared and reset by init() before each one.
QString cell(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    // A cell that was never written has no item at all. The marker keeps it apart from a cell that
    // holds an empty text.
    return item == nullptr ? QString("<none>") : item->text();
}

// Returns a row in column order, so that one compare covers all of its cells, and a copy taken
// earlier can show that a row did not change.
QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column) {
        texts << cell(table, row, column);
    }
    return texts;
}

// Four measurements as a fit gives them: conductance, resistance, inversion
// potential and current offset.
std::vector<Measurement_t> fit(double conductance, double resistance)
{
    // Just the first two values vary between calls. The potential and the offset are the same in
    // each fit, so a cell with "-0.070000" shows that column 5 was written, but not by which fit.
    return {Measurement_t(conductance, PrefixNano, "S"),
        Measurement_t(resistance, PrefixNone, "Ohm"), Measurement_t(-0.07, PrefixMilli, "V"),
        Measurement_t(2.0, PrefixPico, "A")};
}

// Members are initialised in the order of declaration, so view must stay above table, which is
// looked up in it. The table belongs to the view; the pointer is null if no child has that name.
// The bare QWidget takes the place of the plot.
struct IvView {
    IvGraphWidget view{4, new QWidget};
    CopyableTable* table = view.findChild<CopyableTable*>("fitTable");
};

} // namespace

class AnalysisViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init() { env->reset(); }

    // For 4 channels the table has 1 + 4 = 5 rows. Its 9 columns are the channel index and a value
    // with its unit for each of four quantities, 1 + 4 * 2.
    void ivViewHasItsButtonsAndACaptionRowAboveOneRowPerChannel()
    {
        IvView v;
        QCOMPARE(v.view.objectName(), QString("ivGraph"));
        QCOMPARE(v.view.windowTitle(), QString("Iv Graph"));
        QVERIFY(v.table != nullptr);
        QCOMPARE(v.table->rowCount(), 5);
        QCOMPARE(v.table->columnCount(), 9);
        // The captions are ordinary cells of row 0, so the table's own headers have to stay
        // hidden.
        QVERIFY(v.table->horizontalHeader()->isHidden());
        QVERIFY(v.table->verticalHeader()->isHidden());
        QCOMPARE(rowTexts(*v.table, 0),
            (QStringList{"Channel index", "Conductance", "Unit", "Resistance", "Unit",
                "Inversion potential", "Unit", "Current offset", "Unit"}));
        // Before the first fit a channel row has no items, not even its index.
        QCOMPARE(cell(*v.table, 1, 0), QString("<none>"));

        // The plot is the left pane and takes the extra width.
        auto* splitter = v.view.findChild<QSplitter*>();
        QCOMPARE(splitter->handleWidth(), 20);
        QCOMPARE(splitter->count(), 2);

        // Paths that begin with ":/" lie in Qt's resource system, so this call has to come before
        // the icon files are looked up below.
        loadImageResources();
        const struct {
            const char* name;
            const char* icon;
            const char* toolTip;
            // A pointer to the signal lets one loop spy on a different signal for each button.
            void (IvGraphWidget::*signal)();
        } buttons[] = {
            {"startButton", ":/imgs/start protocol.png",
                "Start the iv graph analysis if it was previously stopped",
                &IvGraphWidget::startIvGraph},
            {"stopButton", ":/imgs/stop protocol.png",
                "Stop the iv graph analysis if it was previously strted",
                &IvGraphWidget::stopIvGraph},
            {"exportButton", ":/imgs/export protocol.png", "Export to csv",
                &IvGraphWidget::exportIvGraph},
            {"fitButton", ":/imgs/analysis linear fit.png", "Calculate least square line",
                &IvGraphWidget::calcMeanSquared},
        };
        for (const auto& b : buttons) {
            auto* button = v.view.findChild<QPushButton*>(b.name);
            QVERIFY2(button != nullptr, b.name);
            QVERIFY(button->text().isEmpty());
            QCOMPARE(button->toolTip(), QString(b.toolTip));
            // An icon made from the path of a missing file is still not null, so isNull() alone
            // would not notice a wrong path.
            QVERIFY2(QFile::exists(b.icon), b.icon);
            QVERIFY(!button->icon().isNull());
            // A spy records from its construction on, so it has to exist before the click.
            QSignalSpy spy(&v.view, b.signal);
            button->click();
            QCOMPARE(spy.size(), 1);
        }
    }

    // A fit writes just the cells it has values for. Channels missing from it keep their rows, and
    // a short entry leaves the later columns of its row alone.
    void fitWritesItsChannelsRowsAndKeepsTheOthers()
    {
        IvView v;
        v.view.setFitResults({{0, fit(1, 10)}, {1, fit(2, 20)}, {2, fit(3, 30)}, {3, fit(4, 40)}});
        const QStringList row2 = rowTexts(*v.table, 2);
        const QStringList row4 = rowTexts(*v.table, 4);
        // Channel 1 is shown as "2", in row 2. The unit is the prefix followed by the unit name,
        // and the text for no prefix is a space, hence " Ohm".
        QCOMPARE(row2,
            (QStringList{
                "2", "2.000000", "nS", "20.000000", " Ohm", "-0.070000", "mV", "2.000000", "pA"}));

        IvGraphWidget::FitResults second;
        // Two measurements reach columns 0 to 4: the index, then two pairs of value and unit.
        second[0] = {Measurement_t(12.5, PrefixNano, "S"), Measurement_t(3.0, PrefixNone, "Ohm")};
        second[2] = fit(7, 70);
        v.view.setFitResults(second);
        QCOMPARE(cell(*v.table, 1, 0), QString("1"));
        QCOMPARE(cell(*v.table, 1, 1), QString("12.500000"));
        QCOMPARE(cell(*v.table, 1, 2), QString("nS"));
        QCOMPARE(cell(*v.table, 1, 4), QString(" Ohm"));
        // Columns the shorter entry did not reach keep the earlier fit.
        QCOMPARE(cell(*v.table, 1, 5), QString("-0.070000"));
        QCOMPARE(cell(*v.table, 3, 0), QString("3"));
        QCOMPARE(cell(*v.table, 3, 1), QString("7.000000"));
        QCOMPARE(rowTexts(*v.table, 2), row2);
        QCOMPARE(rowTexts(*v.table, 4), row4);

        // An empty fit changes nothing.
        QStringList before;
        for (int row = 0; row < v.table->rowCount(); ++row) {
            before += rowTexts(*v.table, row);
        }
        v.view.setFitResults({});
        QStringList after;
        for (int row = 0; row < v.table->rowCount(); ++row) {
            after += rowTexts(*v.table, row);
        }
        QCOMPARE(after, before);
    }

    void valuesKeepAFullStopUnderADecimalCommaLocale()
    {
        tavu_test::DecimalCommaLocale comma;
        if (!comma.available()) {
            // QSKIP returns from the slot here, before Qt's default locale is changed, so there is
            // nothing to put back.
            QSKIP("no locale with a decimal comma");
        }
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        IvView v;
        v.view.setFitResults({{1, fit(12.5, 1234.5)}});
        // Restored before the first compare: a failed QCOMPARE returns at once and would leave the
        // German locale in force for the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(cell(*v.table, 2, 1), QString("12.500000"));
        QCOMPARE(cell(*v.table, 2, 3), QString("1234.500000"));
        QCOMPARE(cell(*v.table, 2, 5), QString("-0.070000"));
    }

    void fitEntriesOutsideTheTableAreLeftOut()
    {
        IvView v;
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        IvGraphWidget::FitResults results;
        // With 4 channels the valid keys are 0 to 3. Key -1 would land on row 0, which is why the
        // caption is checked again below; key 4 is the first one past the end.
        results[-1] = fit(1, 1);
        results[4] = fit(1, 1);
        results[1000] = fit(1, 1);
        // Prefix indexes outside the list, values that are not finite and a
        // fifth measurement beyond the table's columns.
        results[1] = {Measurement_t(inf, 11, "S"), Measurement_t(-inf, -1, "Ohm"),
            Measurement_t(nan, PrefixMilli, "V"), Measurement_t(1.0, PrefixPico, "A"),
            Measurement_t(9.0, PrefixNone, "X")};
        v.view.setFitResults(results);
        QCOMPARE(v.table->rowCount(), 5);
        QCOMPARE(v.table->columnCount(), 9);
        // Values that are not finite are written as words. A prefix index outside the list gives
        // the bare unit, "Ohm" without the space that PrefixNone puts before it. The fifth
        // measurement has no columns left and is dropped.
        QCOMPARE(rowTexts(*v.table, 2),
            (QStringList{"2", "inf", "S", "-inf", "Ohm", "nan", "mV", "1.000000", "pA"}));
        for (int row : {1, 3, 4}) {
            QCOMPARE(cell(*v.table, row, 0), QString("<none>"));
        }
        QCOMPARE(cell(*v.table, 0, 0), QString("Channel index"));

        // A device without current channels has the caption row alone.
        IvGraphWidget empty(0, new QWidget);
        auto* table = empty.findChild<CopyableTable*>("fitTable");
        QCOMPARE(table->rowCount(), 1);
        // With no channels even key 0 is out of range, and the table must not grow for it.
        empty.setFitResults({{0, fit(1, 1)}});
        QCOMPARE(table->rowCount(), 1);
    }

    void ctrlCAnywhereInTheViewCopiesTheTableSelection()
    {
        IvView v;
        v.view.setFitResults({{0, {Measurement_t(12.5, PrefixNano, "S")}}});
        // The arguments are top, left, bottom and right: row 1, columns 0 to 2, the three cells
        // that a single measurement fills.
        v.table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 2), true);
        // A known text, so that a copy that does not happen cannot pass because of older clipboard
        // contents.
        QApplication::clipboard()->setText("untouched");
        // The key press reaches a button, which passes it on to the view.
        auto* button = v.view.findChild<QPushButton*>("fitButton");
        QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
        // Cells are parted by tabs and the row ends with a line break. The number is copied in
        // short form, "12.5", although the cell is written with six decimals.
        QCOMPARE(QApplication::clipboard()->text(), QString("1\t12.5\tnS\n"));
    }

    void spectrumViewEmitsTheWindowOnlyWhenEditingFinishes()
    {
        SpectrumWidget view(4, new QWidget);
        QCOMPARE(view.objectName(), QString("spectrum"));
        QCOMPARE(view.windowTitle(), QString("Spectrum"));
        auto* field = view.findChild<QDoubleSpinBox*>("integrationWindowSpinBox");
        QVERIFY(field != nullptr);
        QCOMPARE(field->minimum(), 0.5);
        QCOMPARE(field->maximum(), 10.0);
        QCOMPARE(field->value(), 0.5);
        QCOMPARE(field->decimals(), 2);
        QCOMPARE(field->singleStep(), 1.0);
        QCOMPARE(view.findChild<QPushButton*>("startButton")->toolTip(),
            QString("Start the spectrum analysis if it was previously stopped"));
        QCOMPARE(view.findChild<QPushButton*>("stopButton")->toolTip(),
            QString("Stop the spectrum analysis if it was previously strted"));
        QSignalSpy start(&view, &SpectrumWidget::startPressed);
        QSignalSpy stop(&view, &SpectrumWidget::stopPressed);
        view.findChild<QPushButton*>("startButton")->click();
        view.findChild<QPushButton*>("stopButton")->click();
        QCOMPARE(start.size(), 1);
        QCOMPARE(stop.size(), 1);

        QSignalSpy window(&view, &SpectrumWidget::integrationWindowChanged);
        // A field can get the keyboard focus only in an active window, and the window system may
        // activate it later, so the test waits for both before it sends keys.
        view.show();
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        // The arrows alone emit nothing.
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Up);
        // Two steps of 1.0 from the initial 0.5.
        QCOMPARE(field->value(), 2.5);
        QCOMPARE(window.size(), 0);

        // Enter emits once.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(window.size(), 1);
        // takeFirst() also takes the signal out of the spy, so the next counts start from zero
        // again.
        QCOMPARE(window.takeFirst().at(0).toDouble(), 2.5);

        // So does the focus leaving the field after typing.
        field->selectAll();
        // The typed digit replaces the selected text. The signal must still wait, since the field
        // has the focus.
        QTest::keyClicks(field, "7");
        QCOMPARE(window.size(), 0);
        view.findChild<QPushButton*>("startButton")->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(window.size(), 1);
        QCOMPARE(window.at(0).at(0).toDouble(), 7.0);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(AnalysisViewsTest)
#include "AnalysisViewsTest.moc"
