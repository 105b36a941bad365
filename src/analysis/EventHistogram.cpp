#include "analysis/EventHistogram.h"

#include <algorithm>

EventHistogram::EventHistogram(double minimum, double maximum, int binCount)
    : binCount_(std::max(binCount, 0))
    , minimum_(minimum)
    , width_((maximum - minimum) / (binCount - 1))
    , counts_(static_cast<size_t>(binCount_), 0)
{ }

void EventHistogram::add(double x)
{
    // The bin index is truncated toward zero, so a value less than one width
    // below the minimum still lands in bin 0. The range test is made on the
    // quotient before the conversion: a quotient outside the int range (or
    // not a number, from a zero width) must not be converted.
    const double q = (x - minimum_) / width_;
    if (!(q > -1.0 && q < static_cast<double>(binCount_))) {
        return;
    }
    const int bin = static_cast<int>(q);
    if (bin >= 0 && bin < binCount_) {
        ++counts_[static_cast<size_t>(bin)];
    }
}

void EventHistogram::clear()
{
    std::fill(counts_.begin(), counts_.end(), 0);
}

std::vector<double> EventHistogram::positions() const
{
    std::vector<double> p;
    p.reserve(static_cast<size_t>(binCount_));
    for (int i = 0; i < binCount_; ++i) {
        p.push_back(minimum_ + i * width_);
    }
    return p;
}
