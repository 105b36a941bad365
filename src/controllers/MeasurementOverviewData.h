#ifndef TAVU_CONTROLLERS_MEASUREMENTOVERVIEWDATA_H
#define TAVU_CONTROLLERS_MEASUREMENTOVERVIEWDATA_H

#include "analysis/StatisticsResult.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// The latest values of the measurements overview: the selected channels,
// the live statistics of every current channel, and the latest offset and
// liquid-junction voltage of each channel. Each list is replaced as a whole
// when new values arrive, whatever its length.
class MeasurementOverviewData {
public:
    // Each of the three lists starts with one default entry per current
    // channel.
    MeasurementOverviewData(
        std::vector<uint16_t> channelIndexes, int voltageChannelsNum, int currentChannelsNum);

    void setChannels(std::vector<uint16_t> channels);
    void setLiveStatisticsResults(std::vector<StatisticsResult> results);
    void setOffsetRecalibrationResults(std::vector<Measurement_t> results);
    void setLiquidJunctionResults(std::vector<Measurement_t> results);

    // Writes the CSV file: a header line, then one line per entry of the
    // statistics (every current channel, whatever the selection), values
    // with six significant digits, "\n" endings, nothing quoted. An offset
    // or liquid-junction entry the device did not deliver is written as a
    // default one. Answers false when the file could not be opened or fully
    // written.
    bool exportCsv(std::string filePath) const;

    std::vector<uint16_t> channelIndexes;
    int voltageChannelsNum;
    int currentChannelsNum;
    std::vector<StatisticsResult> liveStatisticsResults;
    std::vector<Measurement_t> offsetRecalibrationResults;
    std::vector<Measurement_t> liquidJunctionResults;
};

#endif
