#ifndef TAVU_ANALYSIS_FIRSTORDERIIRFILTER_H
#define TAVU_ANALYSIS_FIRSTORDERIIRFILTER_H

#include "analysis/Filter.h"

#include <utility>
#include <vector>

// First-order low-pass filter obtained from the analogue prototype by the
// bilinear transform, without frequency prewarping:
//   y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1]
// with w = 2 pi fc / fs, b0 = b1 = w / (w + 2) and a1 = -(2 - w) / (w + 2).
// Its gain at DC is exactly b0 + b1 - a1 = 1.
class FirstOrderIirFilter : public Filter {
public:
    // Both frequencies in hertz.
    FirstOrderIirFilter(double samplingRate, double cutoffFrequency);

    std::vector<double> filter(const std::vector<double>& samples) override;
    void reset(double value) override;

    // Filters one sample; inline because the event detector calls it twice
    // for every sample it examines.
    double step(double x)
    {
        const double y = b0_ * x + b1_ * previousInput_ - a1_ * previousOutput_;
        previousInput_ = x;
        previousOutput_ = y;
        return y;
    }

    // (previous input, previous output).
    std::pair<double, double> state() const { return {previousInput_, previousOutput_}; }

    double a1() const { return a1_; }
    double b0() const { return b0_; }
    double b1() const { return b1_; }

private:
    double a1_;
    double b0_;
    double b1_;
    double previousInput_ = 0.0;
    double previousOutput_ = 0.0;
};

#endif
