/*
 * Fixes the low-pass coefficients at construction, then feeds blocks through step, whose
 * remembered input and output join consecutive calls seamlessly.
 */
#include "analysis/FirstOrderIirFilter.h"

namespace {
constexpr double TwoPi = 6.283185307179586;
}

FirstOrderIirFilter::FirstOrderIirFilter(double samplingRate, double cutoffFrequency)
{
    const double w = TwoPi * cutoffFrequency / samplingRate;
    // At 1000 Hz with a 100 Hz cutoff, w is about 0.628, a1_ -0.522 and b0_ 0.239.
    a1_ = -(2.0 - w) / (w + 2.0);
    b0_ = w / (w + 2.0);
    b1_ = b0_;
}

std::vector<double> FirstOrderIirFilter::filter(const std::vector<double>& samples)
{
    std::vector<double> out;
    out.reserve(samples.size());
    for (double x : samples) {
        out.push_back(step(x));
    }
    return out;
}

void FirstOrderIirFilter::reset(double value)
{
    // Both must equal value: step then returns (b0 + b1 - a1) * value, which is value.
    previousInput_ = value;
    previousOutput_ = value;
}
