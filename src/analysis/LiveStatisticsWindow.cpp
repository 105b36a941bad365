#include "analysis/LiveStatisticsWindow.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A mean voltage closer to zero than this many steps of the voltage range
// (its readout resolution) defines no conductance. Each reading is off by up
// to half a step; at five steps from zero that moves mean current / mean
// voltage by at most a tenth, while closer to zero the quotient grows without
// bound on nothing but the readout's rounding and offset (a few picoamperes
// over a hundredth of a millivolt read as hundreds of microsiemens).
constexpr double NearZeroVoltageSteps = 5.0;

} // namespace

LiveStatisticsWindow::LiveStatisticsWindow(int voltageChannels, int currentChannels)
    : voltageChannels_(std::max(voltageChannels, 0))
    , currentChannels_(std::max(currentChannels, 0))
{
    const std::size_t channels = static_cast<std::size_t>(voltageChannels_ + currentChannels_);
    origins_.assign(channels, 0.0);
    sums_.assign(channels, 0.0);
    squares_.assign(channels, 0.0);
    results_.resize(static_cast<std::size_t>(currentChannels_));
    for (int i = 0; i < currentChannels_; ++i) {
        results_[static_cast<std::size_t>(i)].channel = static_cast<uint32_t>(i);
    }
}

void LiveStatisticsWindow::setUp(double effectiveRate)
{
    const double rate = std::isfinite(effectiveRate) ? std::max(effectiveRate, 0.0) : 0.0;
    windowLength_ = std::max(qRound(std::min(rate, 1e9)), 1);
    minimumRead_ = qRound(std::min(rate, 1e9) * 0.001);
    rows_ = 0;
}

void LiveStatisticsWindow::setRanges(
    const RangedMeasurement_t& voltageRange, const RangedMeasurement_t& currentRange)
{
    voltageRange_ = voltageRange;
    currentRange_ = currentRange;
}

bool LiveStatisticsWindow::accumulate(const double* rows, std::size_t rowsNum)
{
    if (origins_.empty() || rowsNum == 0) {
        return false;
    }
    add(rows, rowsNum);
    return completeRead();
}

void LiveStatisticsWindow::add(const double* rows, std::size_t rowsNum)
{
    const std::size_t channels = origins_.size();
    if (channels == 0 || rowsNum == 0) {
        return;
    }
    if (rows_ == 0) {
        std::copy(rows, rows + channels, origins_.begin());
        std::fill(sums_.begin(), sums_.end(), 0.0);
        std::fill(squares_.begin(), squares_.end(), 0.0);
    }
    const double* origins = origins_.data();
    double* sums = sums_.data();
    double* squares = squares_.data();
    // The channels go in groups of a fixed count, which the compiler turns
    // into vector instructions; every sum is taken as in a plain loop.
    constexpr std::size_t Group = 8;
    const std::size_t grouped = channels - channels % Group;
    for (std::size_t r = 0; r < rowsNum; ++r) {
        const double* row = rows + r * channels;
        for (std::size_t c = 0; c < grouped; c += Group) {
            for (std::size_t j = c; j < c + Group; ++j) {
                const double d = row[j] - origins[j];
                sums[j] += d;
                squares[j] += d * d;
            }
        }
        for (std::size_t c = grouped; c < channels; ++c) {
            const double d = row[c] - origins[c];
            sums[c] += d;
            squares[c] += d * d;
        }
    }
    rows_ += static_cast<int>(rowsNum);
}

bool LiveStatisticsWindow::completeRead()
{
    if (rows_ == 0 || rows_ < windowLength_) {
        return false;
    }
    computeResults();
    rows_ = 0;
    return true;
}

void LiveStatisticsWindow::computeResults()
{
    const double n = static_cast<double>(rows_);
    const auto meanAndDeviation = [&](std::size_t c, double& mean, double& deviation) {
        const double shift = sums_[c] / n;
        mean = origins_[c] + shift;
        deviation = std::sqrt(std::max(squares_[c] / n - shift * shift, 0.0));
    };
    const int32_t conductancePrefix = currentRange_.prefix - voltageRange_.prefix + PrefixNone;
    const double voltageStep = std::fabs(voltageRange_.step);
    const double nearZero = std::isfinite(voltageStep) ? NearZeroVoltageSteps * voltageStep : 0.0;
    for (int i = 0; i < currentChannels_; ++i) {
        StatisticsResult& result = results_[static_cast<std::size_t>(i)];
        double g = 0.0;
        double gStd = 0.0;
        if (i < voltageChannels_) {
            meanAndDeviation(static_cast<std::size_t>(i), g, gStd);
        }
        double m = 0.0;
        double mStd = 0.0;
        meanAndDeviation(static_cast<std::size_t>(voltageChannels_ + i), m, mStd);
        result.channel = static_cast<uint32_t>(i);
        result.meanVoltage = Measurement_t(g, voltageRange_.prefix, voltageRange_.unit);
        result.voltageStd = Measurement_t(gStd, voltageRange_.prefix, voltageRange_.unit);
        result.meanCurrent = Measurement_t(m, currentRange_.prefix, currentRange_.unit);
        result.currentStd = Measurement_t(mStd, currentRange_.prefix, currentRange_.unit);
        // Undefined as well where current and voltage have opposite signs
        // (or either is zero), which the quotient would turn into a
        // negative or zero figure.
        const bool defined = i < voltageChannels_ && std::fabs(g) >= nearZero && m * g > 0.0;
        result.conductance = Measurement_t(
            defined ? m / g : std::numeric_limits<double>::quiet_NaN(), conductancePrefix, "S");
    }
}
