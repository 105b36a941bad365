#include "devicelib/core/DataFilter.h"

#include <algorithm>

namespace {

constexpr double Pi = 3.14159265358979323846;

void setPassThrough(double num[2], double den[2])
{
    num[0] = 1.0;
    num[1] = 0.0;
    den[0] = 1.0;
    den[1] = 0.0;
}

} // namespace

void DataFilter::computeCoefficients(const Measurement_t& samplingRate,
    const Measurement_t& samplingPeriod, bool downsampling, uint32_t downsamplingRatio)
{
    const std::array<double, 8> before{
        vNum_[0], vNum_[1], vDen_[0], vDen_[1], iNum_[0], iNum_[1], iDen_[0], iDen_[1]};
    // The anti-aliasing cutoff: a quarter of the output rate when the data
    // are downsampled, otherwise far above any sampling rate.
    if (downsampling) {
        actualCutoffFrequency_
            = Measurement_t(samplingRate.getNoPrefixValue() * 0.25 / downsamplingRatio, PrefixNone,
                samplingRate.unit);
        antiAliasingActive_ = true;
    } else {
        actualCutoffFrequency_ = Measurement_t(1.0e9, PrefixTera, samplingRate.unit);
        antiAliasingActive_ = false;
    }
    const bool lowPass = lowPassFlag_ || antiAliasingActive_;

    // Express both cutoffs in the inverse of the sampling period's prefix,
    // so that a frequency value times the period value is dimensionless
    // (a period in us goes with a frequency in MHz).
    const double targetFactor = 1.0 / powerOf1000(samplingPeriod.prefix - PrefixNone);
    Measurement_t userCutoff = cutoffFrequency_;
    userCutoff.convertValue(targetFactor);
    actualCutoffFrequency_.convertValue(targetFactor);
    const Measurement_t& antiAliasingCutoff = actualCutoffFrequency_;

    bool filtering = true;
    Measurement_t cutoff;
    if (activeFlag_) {
        if (downsampling) {
            cutoff = userCutoff < antiAliasingCutoff ? userCutoff : antiAliasingCutoff;
        } else {
            // A cutoff at or above the Nyquist frequency would distort the
            // data rather than filter them: no filter then.
            const Measurement_t nyquist(
                samplingRate.value * 0.5, samplingRate.prefix, samplingRate.unit);
            if (userCutoff < nyquist) {
                cutoff = userCutoff;
            } else {
                filtering = false;
            }
        }
    } else if (downsampling) {
        cutoff = antiAliasingCutoff;
    } else {
        filtering = false;
    }

    if (!filtering) {
        setPassThrough(vNum_, vDen_);
        setPassThrough(iNum_, iDen_);
    } else {
        // Bilinear transform of a first-order analog filter with this cutoff.
        const double w = 2.0 * Pi * cutoff.value * samplingPeriod.value;
        const double k = (2.0 - w) / (2.0 + w);
        const double c = lowPass ? 1.0 - k : 1.0 + k;
        const double n1 = lowPass ? c / 2.0 : -c / 2.0;
        if (voltageFlag_) {
            vNum_[0] = c / 2.0;
            vNum_[1] = n1;
            vDen_[0] = 1.0;
            vDen_[1] = -k;
        } else {
            setPassThrough(vNum_, vDen_);
        }
        if (currentFlag_) {
            iNum_[0] = c / 2.0;
            iNum_[1] = n1;
            iDen_[0] = 1.0;
            iDen_[1] = -k;
        } else {
            setPassThrough(iNum_, iDen_);
        }
    }

    // A filter that changed starts afresh. One that stayed as it was (the
    // FTDI models recompute the filters after every range change and
    // readout selection) keeps its history: cleared, its next outputs
    // would rise from zero towards the signal, a stretch of rows at a
    // wrong value in the middle of the data.
    const std::array<double, 8> after{
        vNum_[0], vNum_[1], vDen_[0], vDen_[1], iNum_[0], iNum_[1], iDen_[0], iDen_[1]};
    if (after == before) {
        return;
    }
    for (std::array<double, 2>& row : x_) {
        row = {0.0, 0.0};
    }
    for (std::array<double, 2>& row : y_) {
        row = {0.0, 0.0};
    }
}

void DataFilter::resetHistories(std::size_t rows)
{
    x_.assign(rows, {0.0, 0.0});
    y_.assign(rows, {0.0, 0.0});
}

void DataFilter::releaseHistories()
{
    // Swapping with empty vectors releases the memory, not just the rows.
    std::vector<std::array<double, 2>>().swap(x_);
    std::vector<std::array<double, 2>>().swap(y_);
}

void DataFilter::rescaleHistories(
    const RangeResolutions_t& from, const RangeResolutions_t& to, std::size_t voltageRows)
{
    const auto factor
        = [](double was, double is) { return was == is || is == 0.0 ? 1.0 : was / is; };
    const double voltageFactor = factor(from.voltage, to.voltage);
    const double currentFactor = factor(from.current, to.current);
    if (voltageFactor == 1.0 && currentFactor == 1.0) {
        return;
    }
    const std::size_t rows = std::min(x_.size(), y_.size());
    const std::size_t voltage = std::min(voltageRows, rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double f = r < voltage ? voltageFactor : currentFactor;
        for (std::size_t k = 0; k < 2; ++k) {
            x_[r][k] *= f;
            y_[r][k] *= f;
        }
    }
}
