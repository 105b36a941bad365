/*
 * Shows one table row per channel under a title row, pairing each measured value with its unit in
 * the column to its right. The channel list decides both the rows and which entries are picked
 * from the incoming results, which are indexed by channel number. Live statistics fill columns 0
 * to 10 and the two procedures fill columns 11 to 14, so each kind of result can arrive without
 * wiping the others. The extract button only asks for a file name and passes it on in a signal.
 */
#include "view/MeasurementsOverviewDockWidget.h"

#include "ui/ModalSeam.h"
#include "view/CopyableTable.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The measurement moved to the prefix that puts its number between 1 and
// 1000, as the nice labels choose it; zero stays without prefix.
Measurement_t nicelyPrefixed(Measurement_t m)
{
    // Infinity would stay at or above 1000 after every division and run up to the largest prefix,
    // so non-finite values leave unchanged.
    if (m.value == 0.0 || !std::isfinite(m.value)) {
        if (m.value == 0.0) {
            m.prefix = PrefixNone;
        }
        return m;
    }
    // Each step changes the number by 1000 and the prefix by one, so the quantity stays the same:
    // 25000 becomes 25 one prefix up, 0.0025 becomes 2.5 one prefix down. At the largest or
    // smallest prefix the number may stay outside the range.
    while (std::fabs(m.value) >= 1000.0 && m.prefix < PrefixPeta) {
        m.value /= 1000.0;
        m.prefix++;
    }
    while (std::fabs(m.value) < 1.0 && m.prefix > PrefixFemto) {
        m.value *= 1000.0;
        m.prefix--;
    }
    return m;
}

} // namespace

// In the body, channelIndexes names the parameter, already moved from, and not the member. The
// first row count therefore comes from currentChannelsNum.
MeasurementsOverviewDockWidget::MeasurementsOverviewDockWidget(std::vector<uint16_t> channelIndexes,
    int voltageChannelsNum, int currentChannelsNum, QWidget* parent)
    : QDockWidget(parent)
    , channelIndexes(std::move(channelIndexes))
    , voltageChannelsNum(voltageChannelsNum)
    , currentChannelsNum(currentChannelsNum)
{
    hide();
    setWindowTitle(QStringLiteral("Measurements Overview"));
    setObjectName(QStringLiteral("measurementsOverviewDW"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* scrollArea = new QScrollArea();
    scrollArea->setWidgetResizable(true);
    auto* content = new QWidget();
    mainLayout = new QVBoxLayout(content);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(1);
    scrollArea->setWidget(content);
    setWidget(scrollArea);

    table = new CopyableTable(content);
    table->setColumnCount(ColumnsNum);
    // The extra row holds the titles; the clamp keeps it even for a negative channel count.
    table->setRowCount(std::max(0, currentChannelsNum) + 1);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    mainLayout->addWidget(table);
    // The table becomes the filter of the dock's events, so it sees them before the dock does.
    installEventFilter(table);

    // One title per column: the loop below indexes this list up to ColumnsNum, so the two must
    // change together.
    const QStringList titles = {QStringLiteral("Channel index"), QStringLiteral("Mean Voltage"),
        QStringLiteral("Unit"), QStringLiteral("Voltage RMS"), QStringLiteral("Unit"),
        QStringLiteral("Mean Current"), QStringLiteral("Unit"), QStringLiteral("Current RMS"),
        QStringLiteral("Unit"), QStringLiteral("Conductivity"), QStringLiteral("Unit"),
        QStringLiteral("Offset recalibration"), QStringLiteral("Unit"),
        QStringLiteral("Liquid junction"), QStringLiteral("Unit")};
    for (int column = 0; column < ColumnsNum; ++column) {
        setCell(0, column, titles[column]);
    }

    auto* extractButton = new QPushButton(QStringLiteral("extract"));
    mainLayout->addWidget(extractButton);
    connect(extractButton, &QPushButton::clicked, this,
        &MeasurementsOverviewDockWidget::onExtractClicked);
}

MeasurementsOverviewDockWidget::~MeasurementsOverviewDockWidget() = default;

QString MeasurementsOverviewDockWidget::valueText(double value)
{
    return QString::fromStdString(fixedSixDecimals(value));
}

QString MeasurementsOverviewDockWidget::unitText(const Measurement_t& measurement)
{
    // The range check comes before the array access; a prefix outside the table yields the bare
    // unit.
    const QString prefix = measurement.prefix >= 0 && measurement.prefix < UnitPrefixesNum
        ? QString::fromStdString(UnitPrefixes[measurement.prefix])
        : QString();
    return prefix + QString::fromStdString(measurement.unit);
}

void MeasurementsOverviewDockWidget::setChannels(std::vector<uint16_t> channels)
{
    // The member must be replaced first, since the row count is taken from it.
    channelIndexes = std::move(channels);
    table->setRowCount(static_cast<int>(channelIndexes.size()) + 1);
}

void MeasurementsOverviewDockWidget::onUpdate()
{
    table->setRowCount(static_cast<int>(channelIndexes.size()) + 1);
}

void MeasurementsOverviewDockWidget::setCell(int row, int column, const QString& text)
{
    // The table owns the item and deletes the one it replaces, so pointers to cells must not be
    // kept across updates.
    table->setItem(row, column, new QTableWidgetItem(text));
}

void MeasurementsOverviewDockWidget::writePair(
    int row, int column, const Measurement_t& measurement)
{
    setCell(row, column, valueText(measurement.value));
    setCell(row, column + 1, unitText(measurement));
}

void MeasurementsOverviewDockWidget::clearPair(int row, int column)
{
    setCell(row, column, QString());
    setCell(row, column + 1, QString());
}

void MeasurementsOverviewDockWidget::setLiveStatisticsResults(std::vector<StatisticsResult> results)
{
    // With channels {4, 7}, results[7] goes to row 2, because row 0 holds the titles.
    for (std::size_t k = 0; k < channelIndexes.size(); ++k) {
        const int row = static_cast<int>(k) + 1;
        const std::size_t c = channelIndexes[k];
        if (c >= results.size()) {
            setCell(row, 0, QString());
            // Clears the value and unit pairs starting at 1, 3, 5, 7 and 9, leaving the procedure
            // columns from 11 on untouched.
            for (int column = 1; column <= 9; column += 2) {
                clearPair(row, column);
            }
            continue;
        }
        const StatisticsResult& s = results[c];
        // Channels are shown counting from 1; the cast widens the number before the addition.
        setCell(row, 0, QString::number(static_cast<qint64>(s.channel) + 1));
        writePair(row, 1, s.meanVoltage);
        writePair(row, 3, s.voltageStd);
        writePair(row, 5, s.meanCurrent);
        writePair(row, 7, s.currentStd);
        writePair(row, 9, s.conductance);
        // Must follow the writePair for column 9, whose number it replaces; the unit in column 10
        // stays.
        if (!s.hasConductance()) {
            setCell(row, 9, QString::fromLatin1(UndefinedConductanceText));
        }
    }
}

void MeasurementsOverviewDockWidget::setProcedureResults(
    int column, const std::vector<Measurement_t>& results)
{
    for (std::size_t k = 0; k < channelIndexes.size(); ++k) {
        const int row = static_cast<int>(k) + 1;
        const std::size_t c = channelIndexes[k];
        if (c < results.size()) {
            // Unlike the live statistics, procedure results are rescaled to a readable prefix
            // before they are written.
            writePair(row, column, nicelyPrefixed(results[c]));
        } else {
            clearPair(row, column);
        }
    }
}

void MeasurementsOverviewDockWidget::setOffsetRecalibrationResults(
    std::vector<Measurement_t> results)
{
    setProcedureResults(11, results);
}

void MeasurementsOverviewDockWidget::setLiquidJunctionResults(std::vector<Measurement_t> results)
{
    setProcedureResults(13, results);
}

void MeasurementsOverviewDockWidget::onExtractClicked()
{
    const QString fileName = ModalSeam::getSaveFileName(nullptr, QStringLiteral("Save File"),
        QDir::homePath(), QStringLiteral("Csv Files (*.csv);;All Files (*)"));
    // An empty name means the dialog was cancelled, so nothing is emitted.
    if (!fileName.isEmpty()) {
        emit extract(fileName);
    }
}
