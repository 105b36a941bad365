#ifndef TAVU_ANALYSIS_IVCHANNELBINS_H
#define TAVU_ANALYSIS_IVCHANNELBINS_H

#include "pipeline/ZeroedBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// The currents collected at one voltage bin: their sum and their number.
struct IvBinAccumulator {
    double sum = 0.0;
    uint32_t count = 0;
};
// An accumulator whose bytes are all zero is empty: the bins of a channel
// start as zeroed memory.
static_assert(std::is_trivially_copyable_v<IvBinAccumulator>);

// The voltage bins of one channel of the I/V graph. Bin j collects the
// currents measured while the voltage lay in [minimum + j * width,
// minimum + (j + 1) * width).
class IvChannelBins {
public:
    // A bin is shown once it holds at least this many samples.
    static constexpr uint32_t MinSamples = 20;

    // Placements of the bins in memory (see the constructor).
    static constexpr unsigned Placements = 32;

    // binCount empty bins of the given width. The accumulators start
    // placement % Placements cache lines into their block: bins made with
    // different placements put the same bin in different sets of the
    // processor's first-level cache. A reader that adds to the same bin of
    // many channels in turn (channels clamped at one voltage) would
    // otherwise find every such accumulator at the same offset of a page,
    // all competing for one set, and lose them from the cache one another.
    IvChannelBins(int binCount, double binWidth, unsigned placement = 0);

    // The bin of voltage v over a range starting at minimum, rounded down;
    // -1 when v lies outside the bins, when it is not a number or when the
    // width is not above 0 (a range of no width bins nothing).
    static int binOf(double v, double minimum, double binWidth, int binCount);
    // binOf of each of the n voltages v[0 .. n - 1] into out[0 .. n - 1],
    // bin for bin the same; several voltages per vector instruction.
    static void binsOf(const double* v, std::size_t n, double minimum, double binWidth,
        int binCount, int32_t* out);

    // Adds one current to bin (which must lie within the bins).
    void add(int bin, double current)
    {
        IvBinAccumulator& a = accumulatorData()[static_cast<std::size_t>(bin)];
        a.sum += current;
        ++a.count;
        noteAdded(bin, bin);
    }
    // For a reader that adds through accumulatorData: notes that bins low
    // to high (within the bins) may have been added to. Only the bins
    // noted can hold samples: writePoints looks at those alone.
    void noteAdded(int low, int high)
    {
        lowestAdded_ = std::min(lowestAdded_, low);
        highestAdded_ = std::max(highestAdded_, high);
    }

    // Per bin in bin order: (mean current, shown). A bin is shown when it
    // holds at least MinSamples currents, whatever their sum.
    std::vector<std::pair<double, bool>> means() const;
    // The shown bins as points, in bin order: the voltage of bin j (from
    // binVoltages) and its mean current (as means gives it) go to the next
    // entry of voltages and currents, which have room for every bin. Answers
    // the number of points.
    int writePoints(const double* binVoltages, double* voltages, double* currents) const;

    int binCount() const { return static_cast<int>(binCount_); }
    double binWidth() const { return binWidth_; }
    const IvBinAccumulator& accumulator(int bin) const
    {
        return accumulatorData()[static_cast<std::size_t>(bin)];
    }
    // The binCount accumulators, for a reader that adds to the bins of many
    // channels at once.
    IvBinAccumulator* accumulatorData()
    {
        return reinterpret_cast<IvBinAccumulator*>(
            static_cast<char*>(accumulators_.data()) + offset_);
    }
    const IvBinAccumulator* accumulatorData() const
    {
        return reinterpret_cast<const IvBinAccumulator*>(
            static_cast<const char*>(accumulators_.data()) + offset_);
    }

private:
    double binWidth_;
    std::size_t binCount_;
    // Bytes from the start of the block to the first accumulator.
    std::size_t offset_;
    // The lowest and the highest bin noted as added to (none: the lowest
    // above the highest).
    int lowestAdded_;
    int highestAdded_ = -1;
    // The binCount accumulators, from offset_ on. A large board has
    // hundreds of channels of thousands of bins each: their pages come in
    // as the consumer's thread adds to them, not where the bins are made
    // (see ZeroedBlock).
    ZeroedBlock accumulators_;
};

#endif
