#include "analysis/ReferenceEventDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu_test {

namespace {

constexpr double BaselineCutoffHz = 100.0;
constexpr double DecimatedRateHz = 500.0;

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

} // namespace

ReferenceEventDetector::ReferenceEventDetector(const Measurement_t& samplingRate,
    double cutoffFrequency, uint32_t minDuration, uint32_t maxDuration, double stdMultiplier,
    double maxAmplitude, EventsDirection direction)
    : minDuration_(minDuration)
    , maxDuration_(maxDuration)
    , stdMultiplier_(stdMultiplier)
    , direction_(direction)
    , maxAmplitude_(maxAmplitude)
    , samplingRateHz_(samplingRate.getNoPrefixValue())
    , signalFilter_(samplingRateHz_, cutoffFrequency)
    , baselineFilter_(samplingRateHz_, BaselineCutoffHz)
    , decimationFactor_(truncateToInt32(samplingRateHz_ / DecimatedRateHz))
{
    setRange(currentRange_, 0.0, 0.0, 0.0, 5);
    setRange(voltageRange_, 0.0, 0.0, 0.0, 5);
    const size_t keep = 6 * static_cast<size_t>(maxDuration_);
    keptRaw_.reserve(keep);
    keptCurrents_.reserve(keep);
    keptVoltages_.reserve(keep);
}

void ReferenceEventDetector::setCutoffFrequency(double hertz)
{
    signalFilter_ = FirstOrderIirFilter(samplingRateHz_, hertz);
}

void ReferenceEventDetector::learnThreshold()
{
    const size_t n = noiseCount_;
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

void ReferenceEventDetector::processBlock(const std::vector<int16_t>& raw,
    const std::vector<double>& currents, const std::vector<double>& voltages, uint32_t count,
    const RangedMeasurement_t& currentRange, const RangedMeasurement_t& voltageRange,
    const Measurement_t& samplingRate)
{
    const size_t n = std::min({static_cast<size_t>(count), raw.size(), currents.size()});

    // A detector that has no threshold yet starts its filters from the first
    // new current: the baseline at that current, the baseline-subtracted
    // signal at zero.
    if (!thresholdKnown_ && n > 0) {
        baselineFilter_.reset(currents[0]);
        signalFilter_.reset(0.0);
    }

    keptRaw_.insert(keptRaw_.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
    keptCurrents_.insert(
        keptCurrents_.end(), currents.begin(), currents.begin() + static_cast<std::ptrdiff_t>(n));
    const size_t nv = std::min(n, voltages.size());
    keptVoltages_.insert(
        keptVoltages_.end(), voltages.begin(), voltages.begin() + static_cast<std::ptrdiff_t>(nv));
    keptVoltages_.resize(keptRaw_.size(), 0.0); // a missing voltage reads as 0

    currentRange_ = currentRange;
    voltageRange_ = voltageRange;
    samplingRateHz_ = samplingRate.getNoPrefixValue();

    const size_t total = keptRaw_.size();
    const size_t first = historyCount_;
    const size_t lookahead = 3 * static_cast<size_t>(maxDuration_);
    if (total - first <= lookahead) {
        // Nothing to examine yet: every new sample waits for the next block,
        // and the noise gathered so far and the threshold stay as they are.
        // The threshold is learnt only when a block is examined: a block
        // held back whole (empty, or short after a larger maximum duration)
        // gathers no noise of its own, so learning here and clearing the
        // noise would leave the next block without a threshold and blind
        // the detection for a whole block. The next examined block is
        // therefore judged by the noise of the last examined one.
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

    const size_t stop = total - lookahead;
    for (size_t i = first; i < stop; ++i) {
        if (auto window = examineSample(keptCurrents_[i], keptVoltages_[i], i, total)) {
            addEvent(*window, keptVoltages_[i], total);
        }
    }

    // An event still in progress is followed into the held-back samples
    // until it ends; the sample that ends it is examined again with the next
    // block.
    size_t k = stop;
    if (inEvent_) {
        for (; k < total; ++k) {
            if (auto window = examineSample(keptCurrents_[k], keptVoltages_[k], k, total)) {
                addEvent(*window, keptVoltages_[k], total);
            }
            if (!inEvent_) {
                break;
            }
        }
    }

    // Keep the samples from k on (not examined yet) and, before them, up to
    // one look-ahead of examined samples as the context of the next block's
    // windows.
    const size_t keepFrom = k > lookahead ? k - lookahead : 0;
    historyCount_ = k - keepFrom;
    firstKeptIndex_ += keepFrom;
    const auto drop = static_cast<std::ptrdiff_t>(keepFrom);
    keptRaw_.erase(keptRaw_.begin(), keptRaw_.begin() + drop);
    keptCurrents_.erase(keptCurrents_.begin(), keptCurrents_.begin() + drop);
    keptVoltages_.erase(keptVoltages_.begin(), keptVoltages_.begin() + drop);
}

std::optional<EventWindow> ReferenceEventDetector::examineSample(
    double current, double voltage, size_t index, size_t count)
{
    const double previousBaseline = baselineFilter_.state().second;
    const double baseline = baselineFilter_.step(current);
    const double signal = signalFilter_.step(current - baseline);
    const double resolution = currentRange_.step;

    if (++decimationCounter_ >= decimationFactor_) {
        baselineSeries_.push_back(toInt16(baseline / resolution));
        stimulusSeries_.push_back(toInt16(voltage));
        decimationCounter_ = 0;
    }

    if (!thresholdKnown_) {
        addNoise(signal);
        return std::nullopt;
    }

    bool beyond = false;
    if (direction_ == EventsDown) {
        beyond = signal < -threshold_;
    } else if (direction_ == EventsUp) {
        beyond = signal > threshold_;
    }

    if (beyond) {
        const double magnitude = std::fabs(signal);
        if (!inEvent_) {
            inEvent_ = true;
            eventStart_ = index;
            eventLength_ = 0;
            eventPeak_ = magnitude;
        } else {
            ++eventLength_;
            eventPeak_ = std::max(eventPeak_, magnitude);
            // The baseline must not follow the event.
            baselineFilter_.reset(previousBaseline);
        }
        return std::nullopt;
    }

    addNoise(signal);
    if (!inEvent_) {
        return std::nullopt;
    }

    // The event ends here.
    inEvent_ = false;
    const uint32_t length = eventLength_;
    eventLength_ = 0;
    if (length >= maxDuration_) {
        // Too long: a change of level rather than an event, which the
        // baseline takes up at once.
        baselineFilter_.reset(current);
        return std::nullopt;
    }
    if (eventPeak_ > std::fabs(maxAmplitude_) || length <= minDuration_) {
        return std::nullopt;
    }

    EventWindow window;
    window.windowStart = static_cast<int64_t>(eventStart_) - 3 * static_cast<int64_t>(length);
    window.windowEnd = static_cast<int64_t>(eventStart_) + 4 * static_cast<int64_t>(length);
    if (window.windowEnd >= static_cast<int64_t>(count)) {
        window.windowEnd = static_cast<int64_t>(count) - 1;
    }
    window.eventLength = length;
    window.baseline = toInt16(baseline / resolution);
    return window;
}

void ReferenceEventDetector::addEvent(const EventWindow& window, double voltage, size_t count)
{
    if (window.windowStart < 0 || window.windowEnd >= static_cast<int64_t>(count)
        || window.windowStart > window.windowEnd) {
        return;
    }
    const auto start = static_cast<size_t>(window.windowStart);
    const auto end = static_cast<size_t>(window.windowEnd);

    DetectedEvent event;
    event.record.sampleOffset = firstKeptIndex_ + start;
    event.record.stimulus = toInt16(voltage);
    event.record.samples.reserve(end - start);
    int32_t smallest = std::numeric_limits<int32_t>::max();
    int32_t largest = std::numeric_limits<int32_t>::min();
    for (size_t k = start; k < end; ++k) {
        // In 32 bits: a sample and a baseline at opposite ends of the range
        // differ by more than 16 bits hold.
        const int32_t d = static_cast<int32_t>(keptRaw_[k]) - window.baseline;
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

EventDetectionResult ReferenceEventDetector::takeResult()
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

    events_.clear();
    eventPositions_.clear();
    baselineSeries_.clear();
    stimulusSeries_.clear();
    return result;
}

} // namespace tavu_test
