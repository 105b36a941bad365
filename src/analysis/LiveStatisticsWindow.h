#ifndef TAVU_ANALYSIS_LIVESTATISTICSWINDOW_H
#define TAVU_ANALYSIS_LIVESTATISTICSWINDOW_H

#include "analysis/StatisticsResult.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <vector>

// The arithmetic of the live statistics: running sums of every channel over
// a window of about one second of rows, and once the window is full, per
// current channel, the mean and standard deviation of its voltage (the
// voltage channel of the same index) and of its current and the conductance
// mean current / mean voltage.
//
// The sums are taken about the first value of each channel in the window,
// so that a large mean does not swamp a small deviation; a deviation never
// falls below 0 (a constant gives exactly 0). The conductance is undefined
// (see StatisticsResult) where the mean voltage lies within five steps of the
// voltage range of zero or current and voltage do not have the same sign. A
// current channel without a voltage channel of its index gets zero voltage
// fields and an undefined conductance.
class LiveStatisticsWindow {
public:
    LiveStatisticsWindow(int voltageChannels, int currentChannels);

    // Window of qRound(rate) rows (at least one) and a minimum read of
    // qRound(rate x 0.001) rows; drops the rows accumulated so far.
    void setUp(double effectiveRate);
    // The prefixes and units of the results. Does not restart the window.
    void setRanges(
        const RangedMeasurement_t& voltageRange, const RangedMeasurement_t& currentRange);
    // Drops the rows accumulated so far.
    void restart() { rows_ = 0; }

    // Adds rows of V voltage values followed by I current values. When the
    // window is full after them, computes the results, starts a new window
    // and answers true.
    bool accumulate(const double* rows, std::size_t rowsNum);
    // The two halves of accumulate, for a read that comes in blocks: add
    // takes the rows of each block; completeRead, after the read's last
    // block, computes the results and starts a new window when the window is
    // full, and answers whether it did.
    void add(const double* rows, std::size_t rowsNum);
    bool completeRead();

    int windowLength() const { return windowLength_; }
    int minimumRead() const { return minimumRead_; }
    int accumulatedRows() const { return rows_; }
    const StatisticsResultWrapper& results() const { return results_; }

private:
    void computeResults();

    int voltageChannels_;
    int currentChannels_;
    int windowLength_ = 1;
    int minimumRead_ = 0;
    int rows_ = 0;
    RangedMeasurement_t voltageRange_{0.0, 1.0, 1.0, PrefixNone, "V"};
    RangedMeasurement_t currentRange_{0.0, 1.0, 1.0, PrefixNone, "A"};
    // Per channel (voltage channels, then current channels): the first
    // value of the window, the sum of the differences to it and the sum of
    // their squares.
    std::vector<double> origins_;
    std::vector<double> sums_;
    std::vector<double> squares_;
    StatisticsResultWrapper results_;
};

#endif
