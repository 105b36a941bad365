/*
 * Stores the newest lists as they are handed over and turns them into CSV text on request. The
 * setters do not compare lengths, so the export lets the statistics decide the number of rows and
 * looks up the other two lists by the same position, with a default where they are shorter. Each
 * helper returns a piece that begins with its own comma, so a row is the channel number followed
 * by such pieces.
 */
#include "controllers/MeasurementOverviewData.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <utility>

namespace {

// The prefix symbol followed by the unit; no prefix gives a blank.
QString unitText(const Measurement_t& m)
{
    // The range test guards the array access: a prefix below zero or at UnitPrefixesNum and beyond
    // yields the bare unit.
    const QString prefix = m.prefix >= 0 && m.prefix < UnitPrefixesNum
        ? QString::fromStdString(UnitPrefixes[m.prefix])
        : QString();
    return prefix + QString::fromStdString(m.unit);
}

// ",value,unit" with the value in 'g' format, six significant digits, in
// the C locale whatever the user's.
QString field(const Measurement_t& m)
{
    // For 12.3456789 with prefix symbol m and unit V this gives ",12.3457,mV"; a value of 1234567
    // becomes 1.23457e+06.
    return QStringLiteral(",") + QString::number(m.value, 'g', 6) + QStringLiteral(",")
        + unitText(m);
}

// The conductance's field; one the means do not define reads "undefined".
QString conductanceField(const StatisticsResult& s)
{
    if (s.hasConductance()) {
        return field(s.conductance);
    }
    // The unit is written even without a value, so the row keeps its number of columns.
    return QStringLiteral(",") + QString::fromLatin1(UndefinedConductanceText) + QStringLiteral(",")
        + unitText(s.conductance);
}

} // namespace

// A negative count is raised to zero before the cast; as an unsigned size, -1 would ask for an
// enormous list.
MeasurementOverviewData::MeasurementOverviewData(
    std::vector<uint16_t> channelIndexes, int voltageChannelsNum, int currentChannelsNum)
    : channelIndexes(std::move(channelIndexes))
    , voltageChannelsNum(voltageChannelsNum)
    , currentChannelsNum(currentChannelsNum)
    , liveStatisticsResults(static_cast<std::size_t>(std::max(0, currentChannelsNum)))
    , offsetRecalibrationResults(static_cast<std::size_t>(std::max(0, currentChannelsNum)))
    , liquidJunctionResults(static_cast<std::size_t>(std::max(0, currentChannelsNum)))
{ }

void MeasurementOverviewData::setChannels(std::vector<uint16_t> channels)
{
    channelIndexes = std::move(channels);
}

void MeasurementOverviewData::setLiveStatisticsResults(std::vector<StatisticsResult> results)
{
    liveStatisticsResults = std::move(results);
}

void MeasurementOverviewData::setOffsetRecalibrationResults(std::vector<Measurement_t> results)
{
    offsetRecalibrationResults = std::move(results);
}

void MeasurementOverviewData::setLiquidJunctionResults(std::vector<Measurement_t> results)
{
    liquidJunctionResults = std::move(results);
}

bool MeasurementOverviewData::exportCsv(std::string filePath) const
{
    QFile file(QString::fromStdString(filePath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QTextStream out(&file);
    // Fifteen columns: the channel, then seven pairs of value and unit. The order must match the
    // fields streamed in the loop below.
    out << "Channel idx,Mean Voltage,unit,Std Voltage,unit,Mean Current, unit,Std "
           "Current,unit,Conductivity,unit,Offset Recalibration,unit,Liquid Junction,unit\n";
    const Measurement_t missing;
    for (std::size_t i = 0; i < liveStatisticsResults.size(); ++i) {
        const StatisticsResult& s = liveStatisticsResults[i];
        // With three statistics entries and one offset, rows 1 and 2 refer to the default entry,
        // which is declared outside the loop so that it outlives each reference.
        const Measurement_t& offset
            = i < offsetRecalibrationResults.size() ? offsetRecalibrationResults[i] : missing;
        const Measurement_t& junction
            = i < liquidJunctionResults.size() ? liquidJunctionResults[i] : missing;
        // The signed cast makes a channel with all 32 bits set print as -1 instead of 4294967295.
        out << QString::number(static_cast<qint64>(static_cast<int32_t>(s.channel)))
            << field(s.meanVoltage) << field(s.voltageStd) << field(s.meanCurrent)
            << field(s.currentStd) << conductanceField(s) << field(offset) << field(junction)
            << "\n";
    }
    // The stream buffers its text, so a write error may show only after this flush. The result is
    // read before closing, which can change the file's error state, and the error is read once
    // more for failures in the close itself.
    out.flush();
    const bool written = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
