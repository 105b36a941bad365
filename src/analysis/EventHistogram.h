#ifndef TAVU_ANALYSIS_EVENTHISTOGRAM_H
#define TAVU_ANALYSIS_EVENTHISTOGRAM_H

#include <cstdint>
#include <vector>

// Histogram of event durations or amplitudes. The bins have the width
// (maximum - minimum) / (bins - 1): bin i starts at minimum + i * width, so
// the last bin starts at the maximum and reaches one width beyond it.
class EventHistogram {
public:
    EventHistogram(double minimum, double maximum, int binCount);

    // Counts x in bin (int)((x - minimum) / width), truncated toward zero;
    // a value whose bin lies outside 0 .. bins - 1 is ignored, and so is a
    // value that is not a number.
    void add(double x);

    // Sets every count to 0.
    void clear();

    int binCount() const { return binCount_; }
    double width() const { return width_; }

    // Start of every bin: minimum + i * width for i = 0 .. bins - 1.
    std::vector<double> positions() const;

    std::vector<int32_t> counts() const { return counts_; }

private:
    int binCount_;
    double minimum_;
    double width_;
    std::vector<int32_t> counts_;
};

#endif
