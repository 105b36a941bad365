#include "analysis/EventDetector.h"

#include "analysis/FirstOrderIirFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double BaselineCutoffHz = 100.0;
constexpr double DecimatedRateHz = 500.0;
// The raw history never shrinks below this many samples.
constexpr std::size_t MinRawHistory = 1024;

// Truncates toward zero and stores as a 16-bit value. Values beyond the
// 16-bit range saturate instead of keeping their low bits, and a value that
// is not a number gives 0, so no conversion is ever undefined or wraps.
int16_t toInt16(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 32767.0) {
        return 32767;
    }
    if (v <= -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

int16_t saturate16(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

int32_t truncateToInt32(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

void setRange(RangedMeasurement_t& r, double min, double max, double step, int32_t prefix)
{
    r.min = min;
    r.max = max;
    r.step = step;
    r.prefix = prefix;
}

std::size_t powerOfTwoAtLeast(std::size_t n)
{
    std::size_t size = MinRawHistory;
    while (size < n) {
        size *= 2;
    }
    return size;
}

// The held-back samples, as doubles.
struct HeldSamples {
    const double* currents;
    const double* voltages;
    double current(std::size_t i) const { return currents[i]; }
    double voltage(std::size_t i) const { return voltages[i]; }
};

// A block given as vectors; voltages beyond voltageCount read as 0.
struct VectorBlock {
    const int16_t* raw;
    const double* currents;
    const double* voltages;
    std::size_t voltageCount;
    double current(std::size_t i) const { return currents[i]; }
    double voltage(std::size_t i) const { return i < voltageCount ? voltages[i] : 0.0; }
    int16_t rawAt(std::size_t i) const { return raw[i]; }
};

// A block read straight from interleaved rows; the values are converted as
// the acquisition converts them (raw value times the range's step).
struct RowBlock {
    const int16_t* first;
    std::size_t stride;
    std::size_t currentColumn;
    std::ptrdiff_t voltageColumn;
    double currentStep;
    double voltageStep;
    double current(std::size_t i) const { return first[i * stride + currentColumn] * currentStep; }
    double voltage(std::size_t i) const
    {
        return voltageColumn < 0
            ? 0.0
            : first[i * stride + static_cast<std::size_t>(voltageColumn)] * voltageStep;
    }
    int16_t rawAt(std::size_t i) const { return first[i * stride + currentColumn]; }
};

} // namespace

EventDetector::Iir EventDetector::makeIir(double samplingRate, double cutoffFrequency)
{
    // The coefficients of the filter class itself, so that both give the
    // same outputs to the last bit.
    const FirstOrderIirFilter filter(samplingRate, cutoffFrequency);
    Iir iir;
    iir.a1 = filter.a1();
    iir.b0 = filter.b0();
    iir.b1 = filter.b1();
    return iir;
}

EventDetector::EventDetector(const Measurement_t& samplingRate, double cutoffFrequency,
    uint32_t minDuration, uint32_t maxDuration, double stdMultiplier, double maxAmplitude,
    EventsDirection direction)
    : minDuration_(minDuration)
    , maxDuration_(maxDuration)
    , stdMultiplier_(stdMultiplier)
    , direction_(direction)
    , maxAmplitude_(maxAmplitude)
    , samplingRateHz_(samplingRate.getNoPrefixValue())
    , signalFilter_(makeIir(samplingRateHz_, cutoffFrequency))
    , baselineFilter_(makeIir(samplingRateHz_, BaselineCutoffHz))
    , decimationFactor_(truncateToInt32(samplingRateHz_ / DecimatedRateHz))
{
    setRange(currentRange_, 0.0, 0.0, 0.0, 5);
    setRange(voltageRange_, 0.0, 0.0, 0.0, 5);
    const std::size_t lookahead = 3 * static_cast<std::size_t>(maxDuration_);
    heldCurrents_.reserve(lookahead);
    heldVoltages_.reserve(lookahead);
    spareCurrents_.reserve(lookahead);
    spareVoltages_.reserve(lookahead);
    rawHistory_.assign(powerOfTwoAtLeast(2 * lookahead + 1), 0);
}

void EventDetector::setCutoffFrequency(double hertz)
{
    signalFilter_ = makeIir(samplingRateHz_, hertz);
}

void EventDetector::learnThreshold()
{
    const std::size_t n = noiseCount_;
    if (n <= 1) {
        thresholdKnown_ = false;
        threshold_ = -1.0;
        return;
    }
    // Sample variance from the sums. The signal has the baseline taken out,
    // so its mean is small next to its spread and the subtraction loses no
    // precision worth speaking of.
    const double count = static_cast<double>(n);
    const double squares = std::max(noiseSquares_ - noiseSum_ * noiseSum_ / count, 0.0);
    threshold_ = std::sqrt(squares / (count - 1.0)) * stdMultiplier_;
    thresholdKnown_ = true;
}

void EventDetector::processBlock(const std::vector<int16_t>& raw,
    const std::vector<double>& currents, const std::vector<double>& voltages, uint32_t count,
    const RangedMeasurement_t& currentRange, const RangedMeasurement_t& voltageRange,
    const Measurement_t& samplingRate)
{
    const std::size_t n = std::min({static_cast<std::size_t>(count), raw.size(), currents.size()});
    const VectorBlock block{
        raw.data(), currents.data(), voltages.data(), std::min(n, voltages.size())};
    currentRange_ = currentRange;
    voltageRange_ = voltageRange;
    samplingRateHz_ = samplingRate.getNoPrefixValue();
    process(block, n);
}

void EventDetector::processRows(const SampleRows& rows, const RangedMeasurement_t& currentRange,
    const RangedMeasurement_t& voltageRange, const Measurement_t& samplingRate)
{
    const std::size_t n = rows.first == nullptr ? 0 : rows.rows;
    const RowBlock block{
        rows.first, rows.stride, rows.current, rows.voltage, currentRange.step, voltageRange.step};
    currentRange_ = currentRange;
    voltageRange_ = voltageRange;
    samplingRateHz_ = samplingRate.getNoPrefixValue();
    process(block, n);
}

template <typename Block> void EventDetector::process(const Block& block, std::size_t n)
{
    // A detector that has no threshold yet starts its filters from the first
    // new current: the baseline at that current, the baseline-subtracted
    // signal at zero.
    if ((!thresholdKnown_ || restartFilters_) && n > 0) {
        baselineFilter_.reset(block.current(0));
        signalFilter_.reset(0.0);
        restartFilters_ = false;
    }

    const std::size_t history = historyCount_;
    const std::size_t held = heldCurrents_.size();
    const std::size_t total = history + held + n;
    const std::size_t lookahead = 3 * static_cast<std::size_t>(maxDuration_);
    blockOffset_ = history + held;
    keptCount_ = total;

    if (held + n <= lookahead) {
        // Nothing to examine yet: every new sample waits for the next block,
        // and the noise gathered so far and the threshold stay as they are.
        // The threshold is learnt only when a block is examined: a block
        // held back whole (empty, or short after a larger maximum duration)
        // gathers no noise of its own, so learning here and clearing the
        // noise would leave the next block without a threshold and blind
        // the detection for a whole block. The next examined block is
        // therefore judged by the noise of the last examined one.
        keepRaw(0, block);
        for (std::size_t i = 0; i < n; ++i) {
            heldCurrents_.push_back(block.current(i));
            heldVoltages_.push_back(block.voltage(i));
        }
        return;
    }

    // The threshold of this block comes from the noise of the previous
    // examined one.
    learnThreshold();
    noiseCount_ = 0;
    noiseSum_ = 0.0;
    noiseSquares_ = 0.0;
    inEvent_ = false;
    eventLength_ = 0;
    eventStart_ = 0;
    eventPeak_ = 0.0;

    // Examined here: the kept indexes [history, stop), the held-back samples
    // first, then the block's.
    const HeldSamples heldSamples{heldCurrents_.data(), heldVoltages_.data()};
    const std::size_t stop = total - lookahead;
    const std::size_t examined = stop - history;
    examine(heldSamples, 0, std::min(held, examined), history, false, block);
    if (examined > held) {
        examine(block, 0, examined - held, blockOffset_, false, block);
    }

    // An event still in progress is followed into the held-back samples
    // until it ends; the sample that ends it is examined again with the next
    // block.
    std::size_t k = stop;
    if (inEvent_ && k < blockOffset_) {
        k = history + examine(heldSamples, k - history, held, history, true, block);
    }
    if (inEvent_ && k >= blockOffset_) {
        k = blockOffset_ + examine(block, k - blockOffset_, n, blockOffset_, true, block);
    }

    // Keep the samples from k on (not examined yet) and, before them, up to
    // one look-ahead of examined samples as the context of the next block's
    // windows.
    const std::size_t keepFrom = k > lookahead ? k - lookahead : 0;
    keepRaw(keepFrom, block);
    spareCurrents_.clear();
    spareVoltages_.clear();
    for (std::size_t i = k; i < blockOffset_; ++i) {
        spareCurrents_.push_back(heldCurrents_[i - history]);
        spareVoltages_.push_back(heldVoltages_[i - history]);
    }
    for (std::size_t i = std::max(k, blockOffset_); i < total; ++i) {
        spareCurrents_.push_back(block.current(i - blockOffset_));
        spareVoltages_.push_back(block.voltage(i - blockOffset_));
    }
    heldCurrents_.swap(spareCurrents_);
    heldVoltages_.swap(spareVoltages_);
    historyCount_ = k - keepFrom;
    firstKeptIndex_ += keepFrom;
}

template <typename Block> void EventDetector::keepRaw(std::size_t keepFrom, const Block& block)
{
    const uint64_t blockStream = firstKeptIndex_ + blockOffset_;
    const uint64_t endStream = firstKeptIndex_ + keptCount_;
    const std::size_t needed = keptCount_ - keepFrom;
    if (rawHistory_.size() < needed) {
        // Larger after a raised maximum duration: the samples before the
        // block move along.
        std::vector<int16_t> larger(powerOfTwoAtLeast(needed), 0);
        const uint64_t oldMask = rawHistory_.size() - 1;
        const uint64_t newMask = larger.size() - 1;
        const uint64_t oldest = blockStream > rawHistory_.size()
            ? blockStream - static_cast<uint64_t>(rawHistory_.size())
            : 0;
        for (uint64_t s = oldest; s < blockStream; ++s) {
            larger[s & newMask] = rawHistory_[s & oldMask];
        }
        rawHistory_.swap(larger);
    }
    const uint64_t mask = rawHistory_.size() - 1;
    const uint64_t from = std::max(blockStream,
        endStream > rawHistory_.size() ? endStream - static_cast<uint64_t>(rawHistory_.size()) : 0);
    for (uint64_t s = from; s < endStream; ++s) {
        rawHistory_[s & mask] = block.rawAt(static_cast<std::size_t>(s - blockStream));
    }
    rawHistoryEnd_ = endStream;
}

template <typename Source, typename Block>
std::size_t EventDetector::examine(const Source& source, std::size_t from, std::size_t to,
    std::size_t keptBase, bool untilEventEnds, const Block& block)
{
    // Everything the loop touches lives in locals; the members are written
    // back once at the end.
    const double bb0 = baselineFilter_.b0;
    const double bb1 = baselineFilter_.b1;
    const double ba1 = baselineFilter_.a1;
    double bx = baselineFilter_.previousInput;
    double by = baselineFilter_.previousOutput;
    const double sb0 = signalFilter_.b0;
    const double sb1 = signalFilter_.b1;
    const double sa1 = signalFilter_.a1;
    double sx = signalFilter_.previousInput;
    double sy = signalFilter_.previousOutput;
    const double resolution = currentRange_.step;
    const int32_t factor = decimationFactor_;
    int32_t counter = decimationCounter_;
    std::size_t noiseCount = noiseCount_;
    double noiseSum = noiseSum_;
    double noiseSquares = noiseSquares_;
    const bool learning = !thresholdKnown_;
    // Beyond the threshold: below `below` or above `above`; a direction
    // other than down or up never is.
    const double infinity = std::numeric_limits<double>::infinity();
    const double below = direction_ == EventsDown ? -threshold_ : -infinity;
    const double above = direction_ == EventsUp ? threshold_ : infinity;
    bool inEvent = inEvent_;
    uint32_t length = eventLength_;
    double peak = eventPeak_;

    std::size_t i = from;
    for (; i < to; ++i) {
        const double x = source.current(i);
        const double previousBaseline = by;
        const double b = bb0 * x + bb1 * bx - ba1 * by;
        bx = x;
        by = b;
        const double d = x - b;
        const double c = sb0 * d + sb1 * sx - sa1 * sy;
        sx = d;
        sy = c;

        if (++counter >= factor) {
            baselineSeries_.push_back(toInt16(b / resolution));
            stimulusSeries_.push_back(toInt16(source.voltage(i)));
            counter = 0;
        }

        if (!learning && (c < below || c > above)) {
            const double magnitude = std::fabs(c);
            if (!inEvent) {
                inEvent = true;
                eventStart_ = keptBase + i;
                length = 0;
                peak = magnitude;
            } else {
                ++length;
                peak = std::max(peak, magnitude);
                // The baseline must not follow the event.
                bx = previousBaseline;
                by = previousBaseline;
            }
            continue;
        }

        ++noiseCount;
        noiseSum += c;
        noiseSquares += c * c;
        if (inEvent) {
            // The event ends here.
            inEvent = false;
            eventLength_ = length;
            eventPeak_ = peak;
            length = 0;
            if (endEvent(b, source.voltage(i), block)) {
                bx = x;
                by = x;
            }
            if (untilEventEnds) {
                break;
            }
        }
    }

    baselineFilter_.previousInput = bx;
    baselineFilter_.previousOutput = by;
    signalFilter_.previousInput = sx;
    signalFilter_.previousOutput = sy;
    decimationCounter_ = counter;
    noiseCount_ = noiseCount;
    noiseSum_ = noiseSum;
    noiseSquares_ = noiseSquares;
    inEvent_ = inEvent;
    eventLength_ = length;
    eventPeak_ = peak;
    return i;
}

template <typename Block>
bool EventDetector::endEvent(double baseline, double voltage, const Block& block)
{
    const uint32_t length = eventLength_;
    if (length >= maxDuration_) {
        // Too long: a change of level rather than an event, which the
        // baseline takes up at once.
        return true;
    }
    if (eventPeak_ > std::fabs(maxAmplitude_) || length <= minDuration_) {
        return false;
    }
    EventWindow window;
    window.windowStart = static_cast<int64_t>(eventStart_) - 3 * static_cast<int64_t>(length);
    window.windowEnd = static_cast<int64_t>(eventStart_) + 4 * static_cast<int64_t>(length);
    if (window.windowEnd >= static_cast<int64_t>(keptCount_)) {
        window.windowEnd = static_cast<int64_t>(keptCount_) - 1;
    }
    window.eventLength = length;
    window.baseline = toInt16(baseline / currentRange_.step);
    addEvent(window, voltage, block);
    return false;
}

template <typename Block>
void EventDetector::addEvent(const EventWindow& window, double voltage, const Block& block)
{
    if (window.windowStart < 0 || window.windowEnd >= static_cast<int64_t>(keptCount_)
        || window.windowStart > window.windowEnd) {
        return;
    }
    const auto start = static_cast<std::size_t>(window.windowStart);
    const auto end = static_cast<std::size_t>(window.windowEnd);
    const uint64_t mask = rawHistory_.size() - 1;

    DetectedEvent event;
    event.record.sampleOffset = firstKeptIndex_ + start;
    event.record.eventOffset = firstKeptIndex_ + eventStart_;
    event.record.stimulus = toInt16(voltage);
    event.record.samples.reserve(end - start);
    int32_t smallest = std::numeric_limits<int32_t>::max();
    int32_t largest = std::numeric_limits<int32_t>::min();
    for (std::size_t k = start; k < end; ++k) {
        // Before the block the raw samples come from the history ring.
        const int16_t raw = k >= blockOffset_ ? block.rawAt(k - blockOffset_)
                                              : rawHistory_[(firstKeptIndex_ + k) & mask];
        // In 32 bits: a sample and a baseline at opposite ends of the range
        // differ by more than 16 bits hold.
        const int32_t d = static_cast<int32_t>(raw) - window.baseline;
        smallest = std::min(smallest, d);
        largest = std::max(largest, d);
        event.record.samples.push_back(saturate16(d));
    }
    if (end > start) {
        event.amplitude = std::fabs(static_cast<double>(largest) - static_cast<double>(smallest))
            * currentRange_.step;
    }
    event.duration = static_cast<double>(window.eventLength) / samplingRateHz_;
    events_.push_back(std::move(event));
    eventPositions_.push_back(
        firstKeptIndex_ + start + 3 * static_cast<uint64_t>(window.eventLength));
}

uint64_t EventDetector::nextSampleIndex() const
{
    return firstKeptIndex_ + historyCount_ + heldCurrents_.size();
}

void EventDetector::setFirstSampleIndex(uint64_t index)
{
    if (historyCount_ == 0 && heldCurrents_.empty()) {
        firstKeptIndex_ = index;
    }
}

void EventDetector::continueAt(uint64_t index, bool unknownGap)
{
    const uint64_t expected = nextSampleIndex();
    if (index == expected && !unknownGap) {
        return;
    }
    // Counting never goes back: a stream that seems to restart behind the
    // samples taken has lost an unknown number.
    const bool known = !unknownGap && index > expected;
    markGap(std::max(index, expected), known);
}

void EventDetector::markGap(uint64_t next, bool missingKnown)
{
    const std::size_t history = historyCount_;
    const std::size_t held = heldCurrents_.size();
    const uint64_t end = firstKeptIndex_ + history + held;

    // The held-back samples get no more context than they have: they are
    // examined now, windows clipped at the last of them. An event still in
    // progress at the end has no known end and is dropped.
    inEvent_ = false;
    eventLength_ = 0;
    eventStart_ = 0;
    eventPeak_ = 0.0;
    if (held > 0) {
        blockOffset_ = history + held;
        keptCount_ = history + held;
        const HeldSamples heldSamples{heldCurrents_.data(), heldVoltages_.data()};
        // No block follows: every raw sample comes from the history ring.
        const VectorBlock none{nullptr, nullptr, nullptr, 0};
        examine(heldSamples, 0, held, history, false, none);
    }

    DetectedGap gap;
    gap.sampleOffset = next;
    gap.missingKnown = missingKnown;
    gap.missingSamples = missingKnown ? next - end : 0;
    gap.eventsBefore = events_.size();
    gap.baselineBefore = baselineSeries_.size();
    gaps_.push_back(gap);

    // Anew after the gap.
    inEvent_ = false;
    eventLength_ = 0;
    eventStart_ = 0;
    eventPeak_ = 0.0;
    heldCurrents_.clear();
    heldVoltages_.clear();
    historyCount_ = 0;
    firstKeptIndex_ = next;
    decimationCounter_ = 0;
    restartFilters_ = true;
    lastPositionKnown_ = false;
}

EventDetectionResult EventDetector::takeResult()
{
    // The interval between events is measured from one event's first sample
    // to the next one's; the first interval measured starts the smoothing.
    for (uint64_t position : eventPositions_) {
        if (lastPositionKnown_) {
            const double interval = static_cast<double>(position - lastPosition_);
            smoothedInterval_
                = intervalKnown_ ? 0.1 * interval + 0.9 * smoothedInterval_ : interval;
            intervalKnown_ = true;
        }
        lastPosition_ = position;
        lastPositionKnown_ = true;
    }

    EventDetectionResult result;
    result.events = std::move(events_);
    result.baseline.resolution = currentRange_.step;
    result.baseline.unit = currentRange_.unit;
    result.baseline.samples = std::move(baselineSeries_);
    result.stimulus.resolution = voltageRange_.step;
    result.stimulus.unit = voltageRange_.unit;
    result.stimulus.samples = std::move(stimulusSeries_);
    // No rate before two events have been seen.
    double rate = 0.0;
    if (intervalKnown_ && smoothedInterval_ > 0.0) {
        rate = samplingRateHz_ / smoothedInterval_;
    }
    result.eventsPerSecond = std::isfinite(rate) ? rate : 0.0;
    result.gaps = std::move(gaps_);

    events_.clear();
    gaps_.clear();
    eventPositions_.clear();
    baselineSeries_.clear();
    stimulusSeries_.clear();
    return result;
}
