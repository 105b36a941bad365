#ifndef TAVU_TESTS_ANALYSIS_REFERENCEEVENTDETECTOR_H
#define TAVU_TESTS_ANALYSIS_REFERENCEEVENTDETECTOR_H

#include "analysis/EventDetectionResult.h"
#include "analysis/EventsDirection.h"
#include "analysis/FirstOrderIirFilter.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavu_test {

// An accepted event as found by the examination: indexes into the examined
// samples (history included), the end exclusive. The start is signed: an
// event whose window would begin before the oldest sample still kept has a
// negative start and yields no record.
struct EventWindow {
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
    uint32_t eventLength = 0;
    int16_t baseline = 0; // LSB of the current range
};

// Finds events in the current of one channel, block by block: short
// excursions away from a slowly drifting baseline. The baseline is tracked by
// a 100 Hz low-pass filter, the baseline-subtracted current is low-passed at
// the cut-off frequency and compared with a threshold learned from the noise
// of the previous block. Events whose duration and amplitude pass the limits
// are cut out with a window of raw samples around them (three event lengths
// before, three after); a decimated copy of the baseline and of the applied
// voltage is kept as well. Used by one thread at a time.
class ReferenceEventDetector {
public:
    ReferenceEventDetector(const Measurement_t& samplingRate, double cutoffFrequency,
        uint32_t minDuration, uint32_t maxDuration, double stdMultiplier, double maxAmplitude,
        EventsDirection direction);

    // Examines one block: raw samples and currents are the same samples of
    // one current channel, voltages the matching voltage channel, count the
    // number of samples. The last 3 x maximum duration samples are held back
    // and examined with the next block, so that an event near the end has
    // its context; the 3 x maximum duration samples examined before them are
    // kept as well, so that an event near the start has its context.
    void processBlock(const std::vector<int16_t>& raw, const std::vector<double>& currents,
        const std::vector<double>& voltages, uint32_t count,
        const RangedMeasurement_t& currentRange, const RangedMeasurement_t& voltageRange,
        const Measurement_t& samplingRate);

    // Hands over the events and series collected since the last call.
    EventDetectionResult takeResult();

    void setDirection(EventsDirection direction) { direction_ = direction; }
    void setMaxAmplitude(double maxAmplitude) { maxAmplitude_ = maxAmplitude; }
    void setMaxDuration(uint32_t samples) { maxDuration_ = samples; }
    void setMinDuration(uint32_t samples) { minDuration_ = samples; }
    void setStdMultiplier(double multiplier) { stdMultiplier_ = multiplier; }
    // Replaces the signal filter by a fresh one at the latest sampling rate
    // (the construction rate until a block has brought one); the baseline
    // filter keeps its state.
    void setCutoffFrequency(double hertz);

    // The detection threshold of the block examined last, in the current
    // range's unit; -1 while it is still to be learned.
    double threshold() const { return thresholdKnown_ ? threshold_ : -1.0; }

private:
    std::optional<EventWindow> examineSample(
        double current, double voltage, size_t index, size_t count);
    void addEvent(const EventWindow& window, double voltage, size_t count);
    void learnThreshold();
    void addNoise(double signal)
    {
        ++noiseCount_;
        noiseSum_ += signal;
        noiseSquares_ += signal * signal;
    }

    // Detection state.
    double threshold_ = -1.0;
    bool thresholdKnown_ = false;
    bool inEvent_ = false;
    uint32_t eventLength_ = 0;
    size_t eventStart_ = 0;
    double eventPeak_ = 0.0; // largest |filtered signal| of the event in progress

    // Settings.
    uint32_t minDuration_;
    uint32_t maxDuration_;
    double stdMultiplier_;
    EventsDirection direction_;
    double maxAmplitude_;

    // Of the latest block.
    RangedMeasurement_t currentRange_;
    RangedMeasurement_t voltageRange_;
    double samplingRateHz_;

    FirstOrderIirFilter signalFilter_;
    FirstOrderIirFilter baselineFilter_;
    int32_t decimationFactor_;
    int32_t decimationCounter_ = 0;

    // Sums over the noise samples (the filtered signal inside the threshold)
    // of the block being examined; only their mean and spread are needed.
    size_t noiseCount_ = 0;
    double noiseSum_ = 0.0;
    double noiseSquares_ = 0.0;
    std::vector<DetectedEvent> events_;
    std::vector<uint64_t> eventPositions_; // stream index of each event's first sample
    std::vector<int16_t> baselineSeries_;
    std::vector<int16_t> stimulusSeries_;

    // Events-per-second estimate.
    double smoothedInterval_ = 0.0;
    bool intervalKnown_ = false;
    uint64_t lastPosition_ = 0;
    bool lastPositionKnown_ = false;

    // Samples kept between blocks: first the history (already examined,
    // kept as context for windows), then the held-back samples (not examined
    // yet). The new block is appended behind them.
    std::vector<int16_t> keptRaw_;
    std::vector<double> keptCurrents_;
    std::vector<double> keptVoltages_;
    size_t historyCount_ = 0;
    // Stream index of the first kept sample.
    uint64_t firstKeptIndex_ = 0;
};

} // namespace tavu_test

#endif
