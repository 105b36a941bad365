#ifndef TAVU_ANALYSIS_EVENTDETECTOR_H
#define TAVU_ANALYSIS_EVENTDETECTOR_H

#include "analysis/EventDetectionResult.h"
#include "analysis/EventsDirection.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Interleaved rows of 16-bit samples as the sample ring holds them: `rows`
// rows of `stride` values; the current channel's value at column `current`,
// the matching voltage channel's at column `voltage` (negative: there is no
// voltage channel, the voltage reads as 0).
struct SampleRows {
    const int16_t* first = nullptr;
    std::size_t rows = 0;
    std::size_t stride = 1;
    std::size_t current = 0;
    std::ptrdiff_t voltage = -1;
};

// Finds events in the current of one channel, block by block: short
// excursions away from a slowly drifting baseline. The baseline is tracked by
// a 100 Hz low-pass filter, the baseline-subtracted current is low-passed at
// the cut-off frequency and compared with a threshold learned from the noise
// of the previous block. Events whose duration and amplitude pass the limits
// are cut out with a window of raw samples around them (three event lengths
// before, three after); a decimated copy of the baseline and of the applied
// voltage is kept as well. Used by one thread at a time.
//
// A block is examined where it lies (in the caller's vectors or straight in
// the ring's rows): the filters and the noise sums live in locals while a
// stretch of samples is examined, and only an event's end does more than a
// comparison. The last 3 x maximum duration samples of a block are held back
// and examined with the next block (an event near the end has its context);
// they, and the 3 x maximum duration examined before them, are kept in a
// small history (raw samples in a ring, the held-back values as doubles), so
// that an event near the start of a block has its context too.
class EventDetector {
public:
    EventDetector(const Measurement_t& samplingRate, double cutoffFrequency, uint32_t minDuration,
        uint32_t maxDuration, double stdMultiplier, double maxAmplitude, EventsDirection direction);

    // Examines one block: raw samples and currents are the same samples of
    // one current channel, voltages the matching voltage channel (missing
    // ones read as 0), count the number of samples.
    void processBlock(const std::vector<int16_t>& raw, const std::vector<double>& currents,
        const std::vector<double>& voltages, uint32_t count,
        const RangedMeasurement_t& currentRange, const RangedMeasurement_t& voltageRange,
        const Measurement_t& samplingRate);

    // Examines one block read straight from the ring's rows: the currents are
    // the raw values times the current range's step, the voltages the raw
    // values times the voltage range's step (the values the acquisition
    // converts them to).
    void processRows(const SampleRows& rows, const RangedMeasurement_t& currentRange,
        const RangedMeasurement_t& voltageRange, const Measurement_t& samplingRate);

    // Hands over the events, series and gaps collected since the last call.
    EventDetectionResult takeResult();

    // Stream index of the next sample this detector takes.
    uint64_t nextSampleIndex() const;
    // Where a detector that has taken no sample yet begins counting.
    void setFirstSampleIndex(uint64_t index);
    // The next sample is the one of stream index `index`; unknownGap tells
    // that samples are missing before it in a number nobody knows. When the
    // next sample does not follow the last one taken (or unknownGap), the
    // samples held back are examined as the end of the stream and the
    // detector begins anew at the next sample: a gap is recorded for the
    // result, the filters restart from that sample, no window reaches back
    // across the gap and no interval between events is measured across it.
    // The threshold learned so far is kept.
    void continueAt(uint64_t index, bool unknownGap = false);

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
    // A first-order low-pass (see FirstOrderIirFilter): its coefficients and
    // its state, loaded into locals while samples are examined.
    struct Iir {
        double a1 = 0.0;
        double b0 = 0.0;
        double b1 = 0.0;
        double previousInput = 0.0;
        double previousOutput = 0.0;
        void reset(double v) { previousInput = previousOutput = v; }
    };
    static Iir makeIir(double samplingRate, double cutoffFrequency);

    template <typename Block> void process(const Block& block, std::size_t n);
    // Examines the samples [from, to) of source (kept index keptBase + i for
    // sample i); with untilEventEnds, stops after the sample that ends the
    // event in progress. Answers the index where it stopped.
    template <typename Source, typename Block>
    std::size_t examine(const Source& source, std::size_t from, std::size_t to,
        std::size_t keptBase, bool untilEventEnds, const Block& block);
    // The end of the event in progress, at a sample whose baseline output
    // and voltage are given: the limits, the window and its record. Answers
    // whether the event was too long, so that the baseline filter restarts
    // from that sample's current.
    template <typename Block> bool endEvent(double baseline, double voltage, const Block& block);
    template <typename Block>
    void addEvent(const EventWindow& window, double voltage, const Block& block);
    void learnThreshold();
    // Keeps the raw samples of the kept indexes [keepFrom, total) in the
    // history ring, the block's among them taken from it.
    template <typename Block> void keepRaw(std::size_t keepFrom, const Block& block);
    // The gap before stream index next (see continueAt).
    void markGap(uint64_t next, bool missingKnown);

    // Detection state.
    double threshold_ = -1.0;
    bool thresholdKnown_ = false;
    bool inEvent_ = false;
    uint32_t eventLength_ = 0;
    std::size_t eventStart_ = 0; // kept index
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

    Iir signalFilter_;
    Iir baselineFilter_;
    int32_t decimationFactor_;
    int32_t decimationCounter_ = 0;

    // Sums over the noise samples (the filtered signal inside the threshold)
    // of the block being examined; only their mean and spread are needed.
    std::size_t noiseCount_ = 0;
    double noiseSum_ = 0.0;
    double noiseSquares_ = 0.0;
    std::vector<DetectedEvent> events_;
    std::vector<uint64_t> eventPositions_; // stream index of each event's first sample
    std::vector<int16_t> baselineSeries_;
    std::vector<int16_t> stimulusSeries_;
    std::vector<DetectedGap> gaps_;
    // The filters start again from the next block's first current (after a
    // gap).
    bool restartFilters_ = false;

    // Events-per-second estimate.
    double smoothedInterval_ = 0.0;
    bool intervalKnown_ = false;
    uint64_t lastPosition_ = 0;
    bool lastPositionKnown_ = false;

    // The kept samples, counted by kept index from the stream index
    // firstKeptIndex_: first the history (examined, kept as context for
    // windows), then the held-back samples (not examined yet); the block
    // being examined follows them.
    uint64_t firstKeptIndex_ = 0;
    std::size_t historyCount_ = 0;
    // The held-back samples' currents and voltages.
    std::vector<double> heldCurrents_;
    std::vector<double> heldVoltages_;
    std::vector<double> spareCurrents_;
    std::vector<double> spareVoltages_;
    // Raw samples of the kept samples before the block (and more): the
    // sample of stream index s in slot s & (size - 1); the size is a power
    // of two.
    std::vector<int16_t> rawHistory_;
    // Stream index one beyond the newest sample in rawHistory_.
    uint64_t rawHistoryEnd_ = 0;
    // Kept samples in front of the block being examined, and the block's
    // total with them; set while a block is examined.
    std::size_t blockOffset_ = 0;
    std::size_t keptCount_ = 0;
};

#endif
