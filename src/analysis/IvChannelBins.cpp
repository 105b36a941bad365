#include "analysis/IvChannelBins.h"

#include <algorithm>
#include <cmath>

namespace tavu {

IvChannelBins::IvChannelBins(int binCount, double binWidth)
    : binWidth_(binWidth)
    , accumulators_(static_cast<std::size_t>(std::max(binCount, 0)))
{ }

int IvChannelBins::binOf(double v, double minimum, double binWidth, int binCount)
{
    if (!(binWidth > 0.0) || !std::isfinite(binWidth)) {
        return -1;
    }
    // Rounded down rather than toward zero: a voltage less than one width
    // below the minimum lies outside the range and is not counted.
    const double position = std::floor((v - minimum) / binWidth);
    if (!(position >= 0.0) || position >= static_cast<double>(binCount)) {
        return -1;
    }
    return static_cast<int>(position);
}

std::vector<std::pair<double, bool>> IvChannelBins::means() const
{
    std::vector<std::pair<double, bool>> out;
    out.reserve(accumulators_.size());
    for (const IvBinAccumulator& a : accumulators_) {
        const bool shown = a.count >= MinSamples;
        out.emplace_back(shown ? a.sum / a.count : 0.0, shown);
    }
    return out;
}

} // namespace tavu
