#ifndef TAVU_ANALYSIS_FILTER_H
#define TAVU_ANALYSIS_FILTER_H

#include <vector>

// A filter of double samples that keeps its state from one call to the next.
class Filter {
public:
    // Runs the filter over the samples in order and returns the outputs.
    virtual std::vector<double> filter(const std::vector<double>& samples) = 0;

    // Sets the filter's state as if it had been fed the constant value for
    // ever, so that feeding that value again leaves the output unchanged.
    virtual void reset(double value) = 0;

    virtual ~Filter() = default;
};

#endif
