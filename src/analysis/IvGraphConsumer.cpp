#include "analysis/IvGraphConsumer.h"

#include "pipeline/DataHook.h"
#include "pipeline/PlotHandover.h"

#include <mutex>

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

IvGraphConsumer::IvGraphConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : PlotConsumer(facade, producer)
{
    std::lock_guard<std::mutex> locker(rangeMutex);
    binWidth = (pendingVoltageRange.max - pendingVoltageRange.min) / (BinCount - 1);
}

IvGraphConsumer::~IvGraphConsumer()
{
    requestStopAndWait();
    dataHook.reset();
    freeBuffers();
}

void IvGraphConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    PlotConsumer::onVoltageRangeChanged(range);
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        binWidth = (range.max - range.min) / (BinCount - 1);
    }
    allocateBuffers();
    sendPlotData();
}

void IvGraphConsumer::refreshPlotSettings()
{
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        currentRangeChanged = true;
    }
    rescaleBuffers();
    sendPlotData();
}

void IvGraphConsumer::allocateBuffers()
{
    const bool wasRunning = isRunning();
    if (wasRunning) {
        onStopConsuming();
    }
    freeBuffers();
    double minimum = 0.0;
    double width = 0.0;
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        minimum = pendingVoltageRange.min;
        width = binWidth;
    }
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        binsMinimum = minimum;
        binsWidth = width;
        if (!binsWanted) {
            return;
        }
        const std::size_t n = static_cast<std::size_t>(BinCount);
        for (int i = 0; i < currentChannelsNum; ++i) {
            voltageArrays.push_back(allocatePlotArray(n));
            // Neighbouring channels, added to one after the other, have
            // their bins at different placements.
            bins.emplace_back(BinCount, width, static_cast<unsigned>(i));
            currentArrays.push_back(allocatePlotArray(n));
        }
        pointCounts.assign(static_cast<std::size_t>(std::max(currentChannelsNum, 0)), 0);
        previousPointCounts = pointCounts;
        binVoltages.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            binVoltages[j] = minimum + static_cast<double>(j) * width;
        }
    }
    if (wasRunning) {
        onStartConsuming();
    }
}

void IvGraphConsumer::onStartConsuming()
{
    if (!binsWanted) {
        // Never running here: allocateBuffers has nothing to stop.
        binsWanted = true;
        allocateBuffers();
    }
    PlotConsumer::onStartConsuming();
}

void IvGraphConsumer::freeBuffers()
{
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    bins.clear();
    voltageArrays.clear();
    currentArrays.clear();
    pointCounts.clear();
    previousPointCounts.clear();
    releasePlotArrays();
}

void IvGraphConsumer::sendPlotData()
{
    IvGraphPlotData data;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        data.voltages.assign(voltageArrays.begin(), voltageArrays.end());
        data.currents.assign(currentArrays.begin(), currentArrays.end());
        data.pointsCount = pointCounts;
        data.guard = plotDataGuard();
    }
    const auto handover = plotHandoverWhileSending(*this);
    emit setPlotData(PlotMessage(std::move(data)));
}

void IvGraphConsumer::addRows(const std::vector<double>& rows)
{
    if (channelsNum <= 0) {
        return;
    }
    std::vector<bool> switches;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        switches = plotChannels;
    }
    const std::size_t stride = static_cast<std::size_t>(channelsNum);
    addRowColumns(rows.data(), rows.size() / stride, stride, 0, switches);
}

void IvGraphConsumer::addRowColumns(const double* rows, std::size_t rowsNum, std::size_t stride,
    std::size_t firstColumn, const std::vector<bool>& switches)
{
    if (noteAddedChannels(stride, firstColumn, switches)) {
        addValues(rows, rowsNum, stride, firstColumn);
    }
}

bool IvGraphConsumer::noteAddedChannels(
    std::size_t stride, std::size_t firstColumn, const std::vector<bool>& switches)
{
    // Current channel i pairs with voltage channel i: column i and column
    // V + i of the whole row.
    const std::size_t voltages = static_cast<std::size_t>(std::max(voltageChannelsNum, 0));
    const std::size_t paired = std::min({bins.size(), switches.size(), voltages});
    addedChannels.clear();
    addedBins.clear();
    for (std::size_t i = firstColumn; i < paired; ++i) {
        if (switches[i] && voltages + i - firstColumn < stride) {
            addedChannels.push_back({static_cast<uint32_t>(i), bins[i].accumulatorData()});
            addedBins.push_back(bins[i].accumulatorData());
        }
    }
    return !addedChannels.empty();
}

namespace {

// Adds current to a: a.sum += current and ++a.count, both in one 16-byte
// load and store where the processor has SSE2 (the count, a 32-bit integer,
// lies in the upper half, beside 4 bytes of padding).
inline void addToBin(IvBinAccumulator& a, double current)
{
#if defined(__SSE2__)
    static_assert(offsetof(IvBinAccumulator, sum) == 0 && offsetof(IvBinAccumulator, count) == 8
            && sizeof(IvBinAccumulator) == 16,
        "the sum and the count share 16 bytes");
    double* at = reinterpret_cast<double*>(&a);
    const __m128d sum = _mm_add_sd(_mm_loadu_pd(at), _mm_set_sd(current));
    const __m128i both = _mm_add_epi32(_mm_castpd_si128(sum), _mm_set_epi32(0, 1, 0, 0));
    _mm_storeu_pd(at, _mm_castsi128_pd(both));
#else
    a.sum += current;
    ++a.count;
#endif
}

// Per column k < n of rows rows of stride codes from at on: the lowest code
// into low[k], the highest into high[k]; eight columns per vector
// instruction.
void codeRanges(const int16_t* at, std::size_t rows, std::size_t stride, std::size_t n,
    int16_t* low, int16_t* high)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 8 <= n; k += 8) {
        const int16_t* codes = at + k;
        __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
        __m128i highest = lowest;
        for (std::size_t r = 1; r < rows; ++r) {
            codes += stride;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
            lowest = _mm_min_epi16(lowest, v);
            highest = _mm_max_epi16(highest, v);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + k), lowest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + k), highest);
    }
#endif
    for (; k < n; ++k) {
        const int16_t* codes = at + k;
        int16_t lowest = *codes;
        int16_t highest = *codes;
        for (std::size_t r = 1; r < rows; ++r) {
            codes += stride;
            lowest = std::min(lowest, *codes);
            highest = std::max(highest, *codes);
        }
        low[k] = lowest;
        high[k] = highest;
    }
}

} // namespace

// Both loops below take a group of neighbouring channels at a time, row
// after row: the bins of the group's voltages, then each added channel's
// current into its bin. Consecutive additions go to different channels, so
// none waits for the one before it, and a group's bins stay in the caches
// while its rows pass; every bin still takes its currents in row order.

template <typename Group> void IvGraphConsumer::forEachAddedGroup(Group group) const
{
    const std::size_t highest = addedChannels.back().channel;
    auto next = addedChannels.cbegin();
    while (next != addedChannels.cend()) {
        const std::size_t start = next->channel;
        const std::size_t end = std::min(start + GroupChannels, highest + 1);
        auto last = next;
        while (last != addedChannels.cend() && last->channel < end) {
            ++last;
        }
        group(start, end, next, last);
        next = last;
    }
}

void IvGraphConsumer::addValues(
    const double* rows, std::size_t rowsNum, std::size_t stride, std::size_t firstColumn)
{
    const std::size_t voltages = static_cast<std::size_t>(std::max(voltageChannelsNum, 0));
    rowBins.resize(GroupChannels);
    forEachAddedGroup(
        [&](std::size_t start, std::size_t end, AddedIterator next, AddedIterator last) {
            // Any bin may be added to (see addCodes).
            for (auto added = next; added != last; ++added) {
                bins[added->channel].noteAdded(0, BinCount - 1);
            }
            // The group's voltages, several per vector instruction.
            const double* voltage = rows + (start - firstColumn);
            for (std::size_t r = 0; r < rowsNum; ++r, voltage += stride) {
                const double* current = voltage + voltages;
                IvChannelBins::binsOf(
                    voltage, end - start, binsMinimum, binsWidth, BinCount, rowBins.data());
                for (auto added = next; added != last; ++added) {
                    const std::size_t at = added->channel - start;
                    const int32_t bin = rowBins[at];
                    if (bin >= 0) {
                        IvBinAccumulator& a = added->bins[bin];
                        a.sum += current[at];
                        ++a.count;
                    }
                }
            }
        });
}

void IvGraphConsumer::addCodes(const int16_t* rows, std::size_t rowsNum, std::size_t stride,
    std::size_t firstColumn, double voltageScale, double currentScale)
{
    const std::size_t voltages = static_cast<std::size_t>(std::max(voltageChannelsNum, 0));
    // A voltage's bin is looked up by its code; a current is its code
    // times its scale, the product of the converted plane.
    const int16_t* binOfCode = codeBinsFor(voltageScale);
    std::array<int16_t, GroupChannels> lowCodes;
    std::array<int16_t, GroupChannels> highCodes;
    forEachAddedGroup([&](std::size_t start, std::size_t end, AddedIterator next,
                          AddedIterator last) {
        const int16_t* voltage = rows + (start - firstColumn);
        // The bins the block adds to, noted for writePoints: a voltage's bin
        // never falls as its code rises (never rises, for a negative
        // scale), so where the lowest and the highest code of a channel
        // both have a bin, the bins of the codes between lie between
        // theirs; otherwise any bin may be added to.
        codeRanges(voltage, rowsNum, stride, end - start, lowCodes.data(), highCodes.data());
        for (auto added = next; added != last; ++added) {
            const std::size_t at = added->channel - start;
            const int low = binOfCode[static_cast<uint16_t>(lowCodes[at])];
            const int high = binOfCode[static_cast<uint16_t>(highCodes[at])];
            if (low >= 0 && high >= 0) {
                bins[added->channel].noteAdded(std::min(low, high), std::max(low, high));
            } else {
                bins[added->channel].noteAdded(0, BinCount - 1);
            }
        }
        const auto first = static_cast<std::size_t>(next - addedChannels.cbegin());
        const auto n = static_cast<std::size_t>(last - next);
        if (n == end - start) {
            // Every channel of the group: channel start + k is the k-th
            // added, and its bins come straight from addedBins.
            IvBinAccumulator* const* groupBins = addedBins.data() + first;
            for (std::size_t r = 0; r < rowsNum; ++r, voltage += stride) {
                const int16_t* current = voltage + voltages;
                for (std::size_t k = 0; k < n; ++k) {
                    const int bin = binOfCode[static_cast<uint16_t>(voltage[k])];
                    if (bin >= 0) {
                        addToBin(groupBins[k][bin], static_cast<double>(current[k]) * currentScale);
                    }
                }
            }
        } else {
            for (std::size_t r = 0; r < rowsNum; ++r, voltage += stride) {
                const int16_t* current = voltage + voltages;
                for (auto added = next; added != last; ++added) {
                    const std::size_t at = added->channel - start;
                    const int bin = binOfCode[static_cast<uint16_t>(voltage[at])];
                    if (bin >= 0) {
                        addToBin(added->bins[bin], static_cast<double>(current[at]) * currentScale);
                    }
                }
            }
        }
    });
}

const int16_t* IvGraphConsumer::codeBinsFor(double voltageScale)
{
    // Compared bit for bit: a scale that is not a number makes the table
    // again each time, and gives no bin.
    const bool same = !codeBins.empty() && voltageScale == codeBinsScale
        && binsMinimum == codeBinsMinimum && binsWidth == codeBinsWidth;
    if (!same) {
        static_assert(BinCount <= 32767, "a bin fits a 16-bit entry");
        codeBins.resize(65536);
        for (uint32_t u = 0; u < 65536; ++u) {
            const double voltage
                = static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(u)))
                * voltageScale;
            codeBins[u] = static_cast<int16_t>(
                IvChannelBins::binOf(voltage, binsMinimum, binsWidth, BinCount));
        }
        codeBinsScale = voltageScale;
        codeBinsMinimum = binsMinimum;
        codeBinsWidth = binsWidth;
    }
    return codeBins.data();
}

bool IvGraphConsumer::refreshPoints()
{
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    bool changed = false;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const int k = bins[i].writePoints(binVoltages.data(), voltageArrays[i], currentArrays[i]);
        pointCounts[i] = k;
        if (k != previousPointCounts[i]) {
            previousPointCounts[i] = k;
            changed = true;
        }
    }
    return changed;
}

void IvGraphConsumer::beginLoop()
{
    sendPlotData();
}

DeviceDataConsumer::ReadResult IvGraphConsumer::readStep()
{
    uint32_t minimumRead = 0;
    std::vector<bool> switches;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        minimumRead = static_cast<uint32_t>(std::max(minRows, 0));
        switches = plotChannels;
    }
    // Only the columns from the first voltage to the last current channel
    // switched on leave the ring; with none on, one column, so that the
    // rows are still passed.
    const std::size_t voltages = static_cast<std::size_t>(std::max(voltageChannelsNum, 0));
    const std::size_t paired = std::min({bins.size(), switches.size(), voltages});
    std::size_t lowest = paired;
    std::size_t highest = 0;
    for (std::size_t i = 0; i < paired; ++i) {
        if (switches[i]) {
            lowest = std::min(lowest, i);
            highest = i;
        }
    }
    const std::size_t firstColumn = lowest < paired ? lowest : 0;
    const std::size_t columns = lowest < paired ? voltages + highest + 1 - lowest : 1;
    ReadResult result;
    // The channels added to are noted once for the read. A block from the
    // raw plane comes as codes: the consumer scales only the currents it
    // adds, and no block of doubles is written and read back.
    const bool any = lowest < paired && noteAddedChannels(columns, firstColumn, switches);
    result.answered = dataHook->readColumnBlocks(minimumRead, static_cast<uint32_t>(firstColumn),
        static_cast<uint32_t>(columns), BlockRows, [&](const ColumnBlock& block) {
            const std::size_t rows = static_cast<std::size_t>(block.rows);
            if (any && block.codes != nullptr) {
                addCodes(block.codes, rows, columns, firstColumn, block.voltageResolution,
                    block.currentResolution);
            } else if (any) {
                addValues(block.values, rows, columns, firstColumn);
            }
            result.rows += rows;
        });
    return result;
}

void IvGraphConsumer::refreshStep()
{
    if (refreshPoints()) {
        sendPlotData();
    }
    emit plotDataUpdated();
}

void IvGraphConsumer::endLoop()
{
    emit plotDataUpdated();
}
