// The liquid-junction voltages of the FPGA-board devices.
#include "devicelib/fpga/TavuLiquidJunction.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/fpga/TavuRangedValues.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

// value truncated toward zero into the 16-bit range; what lies beyond it
// gives the nearest limit, NaN gives 0.
int16_t truncateToInt16(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    const double lowest = std::numeric_limits<int16_t>::min();
    const double highest = std::numeric_limits<int16_t>::max();
    // The limits come before the cast because converting a double outside the int16_t range is
    // undefined: 40000.0 gives 32767, while -3.7 passes both tests and gives -3.
    if (value <= lowest) {
        return std::numeric_limits<int16_t>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int16_t>(std::trunc(value));
}

} // namespace

TavuLiquidJunction::TavuLiquidJunction(TavuCommandLink& device, const TavuCoderRecord_t& coders,
    std::mutex& ljMutex, const Bindings_t& bindings)
    : device_(device)
    , coders_(coders)
    , ljMutex_(ljMutex)
    , bindings_(bindings)
{ }

// The vectors and the range are references into the device, so even a const Settings_t writes
// through; channel count, modality and current-range index are copies, so take the settings after
// those change.
TavuLiquidJunction::Settings_t TavuLiquidJunction::settings() const
{
    const Bindings_t& b = bindings_;
    return {b.voltages, b.ccOffsets, b.ranges, b.range, b.resolution, b.channelsNum, b.allChannels,
        b.modality, b.rsCorrection, b.rsCalibration, b.vcCurrentRanges.selectedIdx(),
        TavuCommandLink::rangeAt(b.ccVoltageRanges.entries(), b.ccVoltageRanges.selectedIdx())};
}

// The refusals before the loop come before anything is stored, so they leave voltages and coders
// as they were. A failed queuing leaves the new voltages kept and encoded.
ErrorCodes_t TavuLiquidJunction::set(const Settings_t& s,
    const std::vector<uint16_t>& channelIndexes, std::vector<Measurement_t> voltages, bool apply)
{
    if (!present()) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<DoubleCoder*>* coders = TavuRangedValues::rangeCodersAt(
        coders_.liquidJunctionVoltageCoders, s.ranges.selectedIdx());
    if (TavuCommandLink::checkIndexes(channelIndexes, s.channelsNum, voltages.size()) != Success
        || coders == nullptr || !TavuCommandLink::codersCover(*coders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    if (s.modality != VoltageClamp) {
        return ErrorWrongClampModality;
    }
    // Pairs each value with one index, so surplus values are neither tested for finiteness nor
    // counted as clipped.
    voltages.resize(channelIndexes.size());
    if (!TavuCommandLink::allFinite(voltages)) {
        return ErrorValueOutOfRange;
    }

    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        {
            // The procedure worker reads the kept voltages under ljMutex.
            const std::lock_guard<std::mutex> lock(ljMutex_);
            TavuRangedValues::storeAt(s.voltages, ch, voltages[i]);
        }
        // Runs after the lock's scope has ended, since update takes ljMutex_ itself and a
        // std::mutex must not be locked twice by one thread.
        update(s, ch, false);
        ChannelModel* model = device_.channelModelAt(ch);
        if (model != nullptr) {
            // Read back after update, so the model gets the voltage update left kept, not the one
            // requested.
            model->setLiquidJunctionVoltage(s.voltages[ch]);
        }
    }
    const ErrorCodes_t sent = device_.queueIfApplied(apply);
    if (sent != Success) {
        return sent;
    }
    // Judged on the requested voltages, as the kept ones may already hold what the coder applied.
    return allInRange(voltages, s.range.getMin(), s.range.getMax()) ? Success : WarningValueClipped;
}

ErrorCodes_t TavuLiquidJunction::update(const Settings_t& s, uint16_t channelIdx, bool apply)
{
    if (!present()) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<DoubleCoder*>* coders = TavuRangedValues::rangeCodersAt(
        coders_.liquidJunctionVoltageCoders, s.ranges.selectedIdx());
    const DoubleCoder* coder
        = coders != nullptr ? TavuCommandLink::coderAt(*coders, channelIdx) : nullptr;
    if (channelIdx >= s.channelsNum || coder == nullptr) {
        return ErrorValueOutOfRange;
    }

    if (s.modality != VoltageClamp) {
        // Outside voltage clamp the board applies no liquid-junction
        // voltage; the kept one waits for the return to voltage clamp.
        device_.encodeDouble(coder, 0.0);
    } else {
        const int32_t prefix = s.range.prefix;
        const bool rsCorrected = channelIdx < s.rsCorrection.size() && s.rsCorrection[channelIdx];
        // Channels without an access-resistance calibration entry add none.
        Measurement_t rsOffset(0.0, prefix, s.range.unit);
        if (rsCorrected && s.vcCurrentRangeIdx < s.rsCalibration.size()
            && channelIdx < s.rsCalibration[s.vcCurrentRangeIdx].size()) {
            rsOffset = s.rsCalibration[s.vcCurrentRangeIdx][channelIdx];
            rsOffset.convertToPrefix(prefix);
        }
        const std::lock_guard<std::mutex> lock(ljMutex_);
        if (channelIdx >= s.voltages.size()) {
            s.voltages.resize(channelIdx + 1, Measurement_t(0.0, prefix, s.range.unit));
        }
        Measurement_t& kept = s.voltages[channelIdx];
        kept.convertToPrefix(prefix);
        // The value applied, kept unless the coder turned it away (NaN).
        const double applied = device_.encodeDouble(coder, kept.value + rsOffset.value);
        if (!std::isnan(applied)) {
            // The offset comes out again so that the next encoding does not add it twice: kept 10
            // with offset 2.5 sends 12.5, and if the coder applies 12.4, 9.9 is kept.
            kept.value = applied - rsOffset.value;
        }
    }
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuLiquidJunction::selectRange(uint16_t rangeIdx)
{
    const Settings_t s = settings();
    if (rangeIdx >= s.ranges.count() || rangeIdx >= s.ranges.entries().size()) {
        return ErrorValueOutOfRange;
    }
    std::vector<Measurement_t> voltages;
    {
        // Selection, range copy and step change under one lock, so a reader holding ljMutex sees
        // them agree. The lock ends before set, which takes it again.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        s.ranges.select(rangeIdx);
        s.range = s.ranges.entries()[rangeIdx];
        s.resolution = s.range.step;
        voltages = s.voltages;
    }
    set(s, s.allChannels, std::move(voltages), true);
    return Success;
}

void TavuLiquidJunction::encodeAll(const Settings_t& s)
{
    // channelsNum comes from a uint16_t, so ch reaches it without wrapping.
    for (uint16_t ch = 0; ch < s.channelsNum; ++ch) {
        update(s, ch, false);
    }
}

// The device's modality must already be voltage clamp here, because settings copies it and update
// chooses by it. Nothing is queued, so sending is left to the caller.
void TavuLiquidJunction::followVoltageClamp()
{
    const Settings_t s = settings();
    encodeAll(s);
    const std::lock_guard<std::mutex> lock(ljMutex_);
    for (std::size_t ch = 0; ch < s.channelsNum && ch < s.ccOffsets.size(); ++ch) {
        s.ccOffsets[ch] = 0;
    }
}

void TavuLiquidJunction::followCurrentClamp()
{
    const Settings_t s = settings();
    encodeAll(s);
    const std::lock_guard<std::mutex> lock(ljMutex_);
    // Without a selected current-clamp range there is no step to count in, and the offsets stay as
    // they were.
    if (s.ccVoltageRange == nullptr) {
        return;
    }
    const RangedMeasurement_t& range = *s.ccVoltageRange;
    for (std::size_t ch = 0;
         ch < s.channelsNum && ch < s.voltages.size() && ch < s.ccOffsets.size(); ++ch) {
        Measurement_t& voltage = s.voltages[ch];
        // Changes the kept voltage's prefix in place; update converts it back when it next encodes
        // in voltage clamp.
        voltage.convertToPrefix(range.prefix);
        // With 10 kept and a step of 0.3, 33.33 becomes an offset of 33.
        s.ccOffsets[ch] = truncateToInt16(voltage.value / range.step);
    }
}
