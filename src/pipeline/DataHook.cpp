#include "pipeline/DataHook.h"

#include "pipeline/DeviceDataBuffer.h"

#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/SampleConversion.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DataHook::DataHook()
{
    // Gaps are recorded at the write position of their time: none counted
    // here lies among the rows this cursor will read. One recorded after
    // the count lies at the cursor's start or later, and comes with a read.
    nextGap = DeviceDataBuffer::gapsRecorded();
    std::unique_lock<std::mutex> locker(DeviceDataBuffer::lock);
    channelsNum = DeviceDataBuffer::channels;
    capacity = DeviceDataBuffer::rows;
    readIndex = DeviceDataBuffer::published.load(std::memory_order_acquire);
}

DataHook::~DataHook() = default;

void DataHook::skipBacklog()
{
    // The gaps among the dropped rows go with them.
    nextGap = DeviceDataBuffer::gapsRecorded();
    std::unique_lock<std::mutex> locker(DeviceDataBuffer::lock);
    readIndex = DeviceDataBuffer::published.load(std::memory_order_acquire);
}

bool DataHook::waitForRows(uint32_t minRows, uint64_t& writeSeen)
{
    std::unique_lock<std::mutex> locker(DeviceDataBuffer::lock);
    writeSeen = DeviceDataBuffer::published.load(std::memory_order_acquire);
    if (writeSeen - readIndex > minRows) {
        return true;
    }
    const std::chrono::milliseconds slice(DeviceDataBuffer::waitSliceMs());
    for (int wait = 0; wait < 10; ++wait) {
        if (DeviceDataBuffer::producerStopped.load()) {
            // Nothing more will come: take whatever is there.
            return true;
        }
        DeviceDataBuffer::dataReady.wait_for(locker, slice);
        writeSeen = DeviceDataBuffer::published.load(std::memory_order_acquire);
        if (writeSeen - readIndex > minRows) {
            return true;
        }
    }
    return false;
}

uint64_t DataHook::oldestIntactRow(uint64_t announcedEnd) const
{
    return announcedEnd > capacity ? announcedEnd - capacity : 0;
}

uint64_t DataHook::skipOverwritten(uint64_t writeSeen)
{
    const uint64_t intact = oldestIntactRow(DeviceDataBuffer::announcedEnd());
    if (readIndex >= intact) {
        return readIndex;
    }
    // Lapped: resume an eighth of the ring ahead of the writer's reach, so
    // that the very next message does not overwrite the rows being copied.
    return std::min(writeSeen, intact + capacity / 8);
}

namespace {

template <typename T>
void copyPlane(void (*load)(uint64_t, uint64_t, T*), uint64_t first, uint64_t end,
    uint32_t channels, std::vector<T>& out)
{
    const std::size_t values = static_cast<std::size_t>(end - first) * channels;
    if (out.size() != values) {
        out.resize(values);
    }
    load(first, end - first, out.data());
}

// Takes one row of the ring into the running per-channel maxima and minima,
// straight from its slot: a value above the maximum replaces it, a value
// below the minimum replaces it (a NaN replaces neither). Each value is read
// once, as one relaxed atomic load (the writer may be rewriting the slot:
// the caller drops what it took from rows the writer reached), two
// channels per vector instruction where the processor has them.
void widenEnvelope(double* maxima, double* minima, const double* row, std::size_t channels)
{
    std::size_t c = 0;
#if defined(__SSE2__)
    for (; c + 2 <= channels; c += 2) {
        const __m128d value = _mm_set_pd(relaxedLoad(row + c + 1), relaxedLoad(row + c));
        _mm_storeu_pd(maxima + c, _mm_max_pd(value, _mm_loadu_pd(maxima + c)));
        _mm_storeu_pd(minima + c, _mm_min_pd(value, _mm_loadu_pd(minima + c)));
    }
#endif
    for (; c < channels; ++c) {
        const double value = relaxedLoad(row + c);
        maxima[c] = std::max(maxima[c], value);
        minima[c] = std::min(minima[c], value);
    }
}

template <typename T> void dropFront(std::vector<T>& out, std::size_t values)
{
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(values, out.size())));
}

} // namespace

void DataHook::copyRows(uint64_t first, uint64_t end, Planes planes, std::vector<double>* data,
    std::vector<int16_t>* raw) const
{
    if (planes != Planes::Raw) {
        copyPlane<double>(&DeviceDataBuffer::loadDataRows, first, end, channelsNum, *data);
    }
    if (planes != Planes::Data) {
        copyPlane<int16_t>(&DeviceDataBuffer::loadRawRows, first, end, channelsNum, *raw);
    }
}

void DataHook::collectGaps(uint64_t from)
{
    if (lostInLastRead > 0) {
        DataGap overrun;
        overrun.afterRow = from;
        overrun.rows = lostInLastRead;
        overrun.rowsKnown = true;
        overrun.detail = lostInLastRead;
        overrun.cause = DataGap::Cause::RingOverrun;
        gapsInLastRead.push_back(overrun);
    }
    nextGap = DeviceDataBuffer::takeGaps(nextGap, readIndex, from, gapsInLastRead);
}

bool DataHook::readRows(
    Planes planes, std::vector<double>* data, std::vector<int16_t>* raw, uint32_t minRows)
{
    lostInLastRead = 0;
    gapsInLastRead.clear();
    uint64_t writeSeen = 0;
    if (!waitForRows(minRows, writeSeen)) {
        return false;
    }
    uint64_t first = skipOverwritten(writeSeen);
    copyRows(first, writeSeen, planes, data, raw);

    // Rows the writer may have reached while they were being copied are not
    // handed out.
    const uint64_t intact = oldestIntactRow(DeviceDataBuffer::announcedEnd());
    if (intact > first) {
        const uint64_t dropped = std::min(intact, writeSeen) - first;
        const std::size_t values = static_cast<std::size_t>(dropped) * channelsNum;
        if (data != nullptr && planes != Planes::Raw) {
            dropFront(*data, values);
        }
        if (raw != nullptr && planes != Planes::Data) {
            dropFront(*raw, values);
        }
        first += dropped;
    }
    lostInLastRead = first - readIndex;
    lostTotal += lostInLastRead;
    const uint64_t from = readIndex;
    readIndex = writeSeen;
    collectGaps(from);
    return true;
}

bool DataHook::readRawData(std::vector<int16_t>& out, uint32_t minRows)
{
    return readRows(Planes::Raw, nullptr, &out, minRows);
}

bool DataHook::readRawBlocks(uint32_t minRows, uint64_t maxRows, uint32_t blockRows,
    const std::function<void(const int16_t*, uint64_t, uint64_t)>& take, const RawBlockReading& how)
{
    const uint64_t endStep = how.endStep;
    lostInLastRead = 0;
    droppedInLastRead = 0;
    gapsInLastRead.clear();
    uint64_t writeSeen = 0;
    if (!waitForRows(minRows, writeSeen)) {
        return false;
    }
    uint64_t first = skipOverwritten(writeSeen);
    uint64_t count = std::min<uint64_t>(writeSeen - first, maxRows);
    if (endStep > 1 && count < maxRows) {
        // Back to the last end that lies whole steps before maxRows.
        const uint64_t over = (endStep - (maxRows - count) % endStep) % endStep;
        if (over < count && count - over >= std::max<uint64_t>(minRows / 2, 1)) {
            count -= over;
        }
    }
    const uint64_t end = first + count;
    const uint64_t perBlock = std::max<uint32_t>(blockRows, 1);
    const uint64_t ringRows = capacity;
    const auto blockAt = [&](uint64_t row) {
        return std::min({perBlock, end - row, ringRows - row % ringRows});
    };
    // The reader takes a block apart in its own order, column by column,
    // which leaves the processor's prefetchers behind: every line of a block
    // is asked for in order, into the second-level cache, while the block
    // before it is taken (the first level holds the block being taken and
    // the lines of the channels it is staged into).
    const std::size_t rowBytes = static_cast<std::size_t>(channelsNum) * sizeof(int16_t);
    const std::size_t firstColumn = std::min<std::size_t>(how.firstColumn, channelsNum);
    const std::size_t columnsLeft = channelsNum - firstColumn;
    askOffset = firstColumn * sizeof(int16_t);
    askBytes
        = (how.askColumns == 0 ? columnsLeft : std::min<std::size_t>(how.askColumns, columnsLeft))
        * sizeof(int16_t);
    // A part that does not begin on a line boundary may touch one line more.
    askLinesPerRow = askBytes == 0 ? 0 : (askBytes + 63) / 64 + 1;
    const auto askFor = [rowBytes](uint64_t row, uint64_t rows) {
        const char* at = reinterpret_cast<const char*>(DeviceDataBuffer::rawRow(row));
        const std::size_t bytes = static_cast<std::size_t>(rows) * rowBytes;
        for (std::size_t k = 0; k < bytes; k += 64) {
            __builtin_prefetch(at + k, 0, 2);
        }
    };
    if (first < end) {
        askFor(first, blockAt(first));
    }
    for (uint64_t row = first; row < end;) {
        // No copy: the reader takes the block apart straight from the slots.
        const uint64_t rows = blockAt(row);
        nextBlockAt = nullptr;
        nextBlockRows = 0;
        if (row + rows < end) {
            if (how.readerAsksAhead) {
                nextBlockAt = reinterpret_cast<const char*>(DeviceDataBuffer::rawRow(row + rows));
                nextBlockRows = static_cast<std::size_t>(blockAt(row + rows));
            } else {
                askFor(row + rows, blockAt(row + rows));
            }
        }
        take(DeviceDataBuffer::rawRow(row), row - first, rows);
        row += rows;
    }
    nextBlockAt = nullptr;
    nextBlockRows = 0;

    // Rows the writer may have reached while they were being taken are
    // dropped, as readRows drops them.
    const uint64_t intact = oldestIntactRow(DeviceDataBuffer::announcedEnd());
    if (intact > first) {
        droppedInLastRead = std::min(intact, end) - first;
        first += droppedInLastRead;
    }
    lostInLastRead = first - readIndex;
    lostTotal += lostInLastRead;
    const uint64_t from = readIndex;
    readIndex = end;
    collectGaps(from);
    return true;
}

void DataHook::askForNextBlock(std::size_t from, std::size_t to, std::size_t shares) const
{
    if (nextBlockAt == nullptr || shares == 0 || askLinesPerRow == 0) {
        return;
    }
    // The lines of the asked part of every row of the block, row after
    // row, split into shares equal but for rounding. A row's last line
    // number may lie past its part: it then names the part's last byte.
    const std::size_t rowBytes = static_cast<std::size_t>(channelsNum) * sizeof(int16_t);
    const std::size_t lines = nextBlockRows * askLinesPerRow;
    const std::size_t last = std::min(to, shares) * lines / shares;
    std::size_t k = from * lines / shares;
    if (k >= last) {
        return;
    }
    const char* part = nextBlockAt + (k / askLinesPerRow) * rowBytes + askOffset;
    std::size_t line = k % askLinesPerRow;
    for (; k < last; ++k) {
        __builtin_prefetch(part + std::min(64 * line, askBytes - 1), 0, 2);
        if (++line == askLinesPerRow) {
            line = 0;
            part += rowBytes;
        }
    }
}

bool DataHook::readDataColumns(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
    uint32_t blockRows, const std::function<void(const double*, uint64_t)>& take)
{
    return readColumns(minRows, firstColumn, columns, blockRows, false,
        [&take](const ColumnBlock& block) { take(block.values, block.rows); });
}

bool DataHook::readColumnBlocks(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
    uint32_t blockRows, const std::function<void(const ColumnBlock&)>& take)
{
    return readColumns(minRows, firstColumn, columns, blockRows, true, take);
}

bool DataHook::readColumnBlocksInPlace(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
    uint32_t blockRows, const std::function<void(const ColumnBlock&)>& stage,
    const std::function<void(const ColumnBlock&)>& take)
{
    return readColumns(minRows, firstColumn, columns, blockRows, true, take, &stage);
}

bool DataHook::readColumns(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
    uint32_t blockRows, bool codesWanted, const std::function<void(const ColumnBlock&)>& take,
    const std::function<void(const ColumnBlock&)>* stage)
{
    lostInLastRead = 0;
    gapsInLastRead.clear();
    uint64_t writeSeen = 0;
    if (!waitForRows(minRows, writeSeen)) {
        return false;
    }
    const uint32_t from = std::min(firstColumn, channelsNum);
    const uint32_t width = std::min(columns, channelsNum - from);
    const uint64_t perBlock = std::max<uint32_t>(blockRows, 1);
    columnBlock.resize(static_cast<std::size_t>(perBlock) * width);
    // Of the block's columns, the voltages come first.
    const uint32_t voltages = std::min(voltageColumns, channelsNum);
    const uint32_t firstVoltages = voltages > from ? std::min(voltages - from, width) : 0;
    uint64_t first = skipOverwritten(writeSeen);
    lostInLastRead = first - readIndex;
    if (rawReads) {
        nextRangeMark = DeviceDataBuffer::takeRangeMarks(nextRangeMark, writeSeen, marksAhead);
    }
    // Blocks staged where they lie: the lines of the first rows of a block
    // are asked for ahead of it (the reader asks for the later ones as it
    // goes).
    constexpr uint64_t headRows = 16;
    constexpr std::uintptr_t line = 64;
    const auto askForHead = [from, width, perBlock, &writeSeen](uint64_t row) {
        const uint64_t rows = std::min({headRows, perBlock, writeSeen - row});
        for (uint64_t r = row; r < row + rows; ++r) {
            const auto begin = reinterpret_cast<std::uintptr_t>(DeviceDataBuffer::rawRow(r) + from);
            const std::uintptr_t end = begin + static_cast<std::uintptr_t>(width) * sizeof(int16_t);
            for (std::uintptr_t at = begin / line * line; at < end; at += line) {
                __builtin_prefetch(reinterpret_cast<const void*>(at));
            }
        }
    };
    const bool inPlace = stage != nullptr && rawReads && width > 0 && capacity > 0;
    if (inPlace && first < writeSeen) {
        askForHead(first);
    }
    uint64_t row = first;
    while (row < writeSeen) {
        uint64_t rows = std::min(perBlock, writeSeen - row);
        if (inPlace) {
            rows = std::min<uint64_t>(rows, capacity - row % capacity);
        }
        ColumnBlock block;
        block.rows = rows;
        block.values = columnBlock.data();
        block.rowStride = width;
        bool staged = false;
        if (inPlace && oneResolutionFor(row, rows)) {
            block.values = nullptr;
            block.codes = DeviceDataBuffer::rawRow(row) + from;
            block.inRing = true;
            block.rowStride = channelsNum;
            block.voltageColumns = firstVoltages;
            block.voltageResolution = voltageResolution;
            block.currentResolution = currentResolution;
            (*stage)(block);
            staged = true;
            if (row + rows < writeSeen) {
                askForHead(row + rows);
            }
        } else if (rawReads && codesFromRaw(row, rows, from, width)) {
            if (codesWanted) {
                block.values = nullptr;
                block.codes = rawColumnBlock.data();
                block.voltageColumns = firstVoltages;
                block.voltageResolution = voltageResolution;
                block.currentResolution = currentResolution;
            } else {
                // Each code times its resolution: the products the writer
                // stored in the converted plane, from a quarter of the
                // bytes.
                storeScaledRowsShared(rawColumnBlock.data(), columnBlock.data(), rows, width,
                    firstVoltages, voltageResolution, currentResolution);
            }
        } else {
            DeviceDataBuffer::loadDataColumns(row, rows, from, width, columnBlock.data());
        }
        if (inPlace && !staged && row + rows < writeSeen) {
            askForHead(row + rows);
        }
        const uint64_t intact = oldestIntactRow(DeviceDataBuffer::announcedEnd());
        if (intact > row) {
            if (row > first) {
                // Rows were handed out already: the rest waits for the next
                // read, which counts what was overwritten.
                break;
            }
            // Nothing handed out yet: skip as at the start of the read.
            first = skipOverwritten(writeSeen);
            lostInLastRead = first - readIndex;
            row = first;
            continue;
        }
        take(block);
        row += rows;
    }
    lostTotal += lostInLastRead;
    const uint64_t start = readIndex;
    readIndex = row;
    collectGaps(start);
    return true;
}

bool DataHook::readDataAndRaw(
    std::vector<double>& data, std::vector<int16_t>& raw, uint32_t minRows)
{
    return readRows(Planes::Both, &data, &raw, minRows);
}

void DataHook::readFromRaw(uint32_t columns)
{
    // Whole aligned words of four values per row: rows of a multiple of
    // four channels (every multi-channel board); others keep the converted
    // plane.
    rawReads = channelsNum > 0 && channelsNum % 4 == 0 && columns <= channelsNum;
    voltageColumns = columns;
    nextRangeMark = 0;
    marksAhead.clear();
    resolutionsKnown = false;
}

void DataHook::envelopeFromData(
    uint64_t row0, uint64_t groupRows, double* maxima, double* minima) const
{
    const std::size_t channels = channelsNum;
    DeviceDataBuffer::loadDataRows(row0, 1, maxima);
    std::memcpy(minima, maxima, channels * sizeof(double));
    // The slots of consecutive rows follow one another up to the end of
    // the ring (its capacity is a power of two).
    const uint64_t lastSlot = capacity - 1;
    const double* slot = DeviceDataBuffer::dataRow(row0);
    for (uint64_t r = 1; r < groupRows; ++r) {
        const uint64_t row = row0 + r;
        slot = (row & lastSlot) == 0 ? DeviceDataBuffer::dataRow(row) : slot + channels;
        widenEnvelope(maxima, minima, slot, channels);
    }
}

bool DataHook::oneResolutionFor(uint64_t row0, uint64_t rows)
{
    // The marks up to the first row give the rows' resolutions; one inside
    // the rows splits them between two ranges.
    std::size_t passed = 0;
    while (passed < marksAhead.size() && marksAhead[passed].row <= row0) {
        resolutionsKnown = true;
        voltageResolution = marksAhead[passed].voltageResolution;
        currentResolution = marksAhead[passed].currentResolution;
        ++passed;
    }
    marksAhead.erase(marksAhead.begin(), marksAhead.begin() + static_cast<std::ptrdiff_t>(passed));
    return resolutionsKnown && (marksAhead.empty() || marksAhead.front().row >= row0 + rows);
}

bool DataHook::codesFromRaw(uint64_t row0, uint64_t rows, uint32_t from, uint32_t width)
{
    if (!oneResolutionFor(row0, rows)) {
        return false;
    }
    rawColumnBlock.resize(static_cast<std::size_t>(rows) * width);
    int16_t* codes = rawColumnBlock.data();
    // The lines of the columns of a row, asked for some rows before the row
    // is copied: rows that left the caches long ago come from memory, and a
    // copy that waits for each row's lines in turn waits mostly for memory.
    constexpr uint64_t ahead = 4;
    constexpr std::uintptr_t line = 64;
    const auto fetch = [from, width](uint64_t row) {
        const auto begin = reinterpret_cast<std::uintptr_t>(DeviceDataBuffer::rawRow(row) + from);
        const std::uintptr_t end = begin + static_cast<std::uintptr_t>(width) * sizeof(int16_t);
        for (std::uintptr_t at = begin / line * line; at < end; at += line) {
            __builtin_prefetch(reinterpret_cast<const void*>(at));
        }
    };
    for (uint64_t r = 0; r < std::min(ahead, rows); ++r) {
        fetch(row0 + r);
    }
    const uint64_t lastSlot = capacity - 1;
    const int16_t* slot = DeviceDataBuffer::rawRow(row0);
    for (uint64_t r = 0; r < rows; ++r, codes += width) {
        const uint64_t row = row0 + r;
        if (r > 0) {
            slot = (row & lastSlot) == 0 ? DeviceDataBuffer::rawRow(row) : slot + channelsNum;
        }
        if (r + ahead < rows) {
            fetch(row + ahead);
        }
        relaxedLoadAll(codes, slot + from, width);
    }
    return true;
}

bool DataHook::envelopeFromRaw(uint64_t row0, uint64_t groupRows, double* maxima, double* minima)
{
    if (!oneResolutionFor(row0, groupRows)) {
        return false;
    }
    const std::size_t channels = channelsNum;
    rawMaxima.resize(channels);
    rawMinima.resize(channels);
    int16_t* highs = rawMaxima.data();
    int16_t* lows = rawMinima.data();
    const uint64_t lastSlot = capacity - 1;
    const int16_t* slot = DeviceDataBuffer::rawRow(row0);
    relaxedLoadAll(highs, slot, channels);
    std::memcpy(lows, highs, channels * sizeof(int16_t));
#if defined(__SSE2__)
    // Rows of one vector (the four-channel boards of the 10 MHz family):
    // the running maxima and minima stay in registers over the group.
    const bool oneVector = channels == 8;
    if (oneVector) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(highs));
        __m128i l = h;
        for (uint64_t r = 1; r < groupRows; ++r) {
            const uint64_t row = row0 + r;
            slot = (row & lastSlot) == 0 ? DeviceDataBuffer::rawRow(row) : slot + channels;
            const auto* words = reinterpret_cast<const SharedWord*>(slot);
            const uint64_t low = __atomic_load_n(words, __ATOMIC_RELAXED);
            const uint64_t high = __atomic_load_n(words + 1, __ATOMIC_RELAXED);
            const __m128i value
                = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
            h = _mm_max_epi16(h, value);
            l = _mm_min_epi16(l, value);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), h);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), l);
    }
#else
    const bool oneVector = false;
#endif
    for (uint64_t r = 1; !oneVector && r < groupRows; ++r) {
        const uint64_t row = row0 + r;
        slot = (row & lastSlot) == 0 ? DeviceDataBuffer::rawRow(row) : slot + channels;
        // Four values a word, each word one relaxed atomic load (the writer
        // may be rewriting the slot: the caller drops what it took from rows
        // the writer reached); two words per vector instruction.
        const auto* words = reinterpret_cast<const SharedWord*>(slot);
        std::size_t c = 0;
#if defined(__SSE2__)
        for (; c + 8 <= channels; c += 8) {
            const uint64_t low = __atomic_load_n(words + c / 4, __ATOMIC_RELAXED);
            const uint64_t high = __atomic_load_n(words + c / 4 + 1, __ATOMIC_RELAXED);
            const __m128i value
                = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
            auto* h = reinterpret_cast<__m128i*>(highs + c);
            auto* l = reinterpret_cast<__m128i*>(lows + c);
            _mm_storeu_si128(h, _mm_max_epi16(value, _mm_loadu_si128(h)));
            _mm_storeu_si128(l, _mm_min_epi16(value, _mm_loadu_si128(l)));
        }
#endif
        for (; c < channels; c += 4) {
            const uint64_t word = __atomic_load_n(words + c / 4, __ATOMIC_RELAXED);
            int16_t values[4];
            std::memcpy(values, &word, sizeof word);
            for (std::size_t k = 0; k < 4; ++k) {
                highs[c + k] = std::max(highs[c + k], values[k]);
                lows[c + k] = std::min(lows[c + k], values[k]);
            }
        }
    }
    // The same products as the converted plane's: a code times its
    // resolution, and a larger code never gives a smaller product.
    const std::size_t voltages = std::min<std::size_t>(voltageColumns, channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const double resolution = c < voltages ? voltageResolution : currentResolution;
        maxima[c] = static_cast<double>(highs[c]) * resolution;
        minima[c] = static_cast<double>(lows[c]) * resolution;
    }
    return true;
}

void DataHook::reduceToEnvelopes(
    uint64_t first, uint64_t groups, uint32_t ratio, std::vector<double>& out)
{
    const std::size_t channels = channelsNum;
    const std::size_t values = static_cast<std::size_t>(groups) * 2 * channels;
    if (out.size() != values) {
        out.resize(values);
    }
    // The first row of a group starts both envelopes; every further row is
    // taken into them from its slot, in one pass over the row.
    const uint64_t groupRows = 2 * static_cast<uint64_t>(ratio);
    if (rawReads) {
        nextRangeMark = DeviceDataBuffer::takeRangeMarks(
            nextRangeMark, first + groups * groupRows, marksAhead);
    }
    for (uint64_t g = 0; g < groups; ++g) {
        double* maxima = out.data() + static_cast<std::size_t>(g) * 2 * channels;
        double* minima = maxima + channels;
        const uint64_t row0 = first + g * groupRows;
        if (!rawReads || !envelopeFromRaw(row0, groupRows, maxima, minima)) {
            envelopeFromData(row0, groupRows, maxima, minima);
        }
    }
}

bool DataHook::readData(std::vector<double>& out, uint32_t ratio, uint32_t minRows)
{
    if (ratio < 2) {
        return readRows(Planes::Data, &out, nullptr, minRows);
    }
    lostInLastRead = 0;
    gapsInLastRead.clear();
    uint64_t writeSeen = 0;
    if (!waitForRows(minRows, writeSeen)) {
        return false;
    }
    uint64_t first = skipOverwritten(writeSeen);
    const uint64_t groupRows = 2 * static_cast<uint64_t>(ratio);
    const uint64_t groups = (writeSeen - first) / groupRows;
    reduceToEnvelopes(first, groups, ratio, out);
    const uint64_t end = first + groups * groupRows;

    // Drop every group that holds a row the writer may have reached.
    const uint64_t intact = oldestIntactRow(DeviceDataBuffer::announcedEnd());
    if (intact > first) {
        const uint64_t dropped = std::min(groups, (intact - first + groupRows - 1) / groupRows);
        dropFront(out, static_cast<std::size_t>(dropped) * 2 * channelsNum);
        first += dropped * groupRows;
    }
    lostInLastRead = first - readIndex;
    lostTotal += lostInLastRead;
    const uint64_t from = readIndex;
    // Rows that do not fill a group stay unread.
    readIndex = end;
    collectGaps(from);
    return true;
}
