#include "pipeline/DeviceDataBuffer.h"

#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/ResidentRing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// The populating thread and what it shares with the writer and release.
// resident is set (release order) when every page is in memory; the writer
// that finds it clear joins the thread under mutex, which orders the
// thread's work before its own writes as well.
struct DeviceDataBuffer::Populator {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> resident{true};
    std::atomic<bool> stop{false};
    // The rows whose slots are in memory in both planes, from the first
    // on; the writer waits on `progressed` for the ones it is about to
    // write, unless it can bring them in itself without writing to them.
    std::atomic<uint64_t> residentRows{0};
    // The rows, from the first on, that the writer brought in itself (the
    // writer's thread alone raises it); the thread goes on after them.
    std::atomic<uint64_t> writerRows{0};
    // While set (tests only), the thread brings in no page.
    std::atomic<bool> held{false};
    std::mutex progressMutex;
    std::condition_variable progressed;

    // Wakes the writer after residentRows or resident moved.
    void announceProgress()
    {
        {
            std::lock_guard<std::mutex> locker(progressMutex);
        }
        progressed.notify_all();
    }

    ~Populator()
    {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
};

std::mutex DeviceDataBuffer::lock;
std::condition_variable DeviceDataBuffer::dataReady;
std::atomic<uint64_t> DeviceDataBuffer::published{0};
std::atomic<uint64_t> DeviceDataBuffer::announced{0};
std::atomic<bool> DeviceDataBuffer::producerStopped{true};
std::atomic<int> DeviceDataBuffer::waitSlice{100};
std::atomic<uint32_t> DeviceDataBuffer::maxPlaneValues{DeviceDataBuffer::DefaultMaxPlaneValues};
uint32_t DeviceDataBuffer::rows = 0;
uint32_t DeviceDataBuffer::mask = 0;
uint32_t DeviceDataBuffer::channels = 0;
std::mutex DeviceDataBuffer::gapMutex;
std::deque<DataGap> DeviceDataBuffer::gaps;
uint64_t DeviceDataBuffer::firstGap = 0;
std::mutex DeviceDataBuffer::rangeMarkMutex;
std::deque<RangeMark_t> DeviceDataBuffer::rangeMarks;
uint64_t DeviceDataBuffer::firstRangeMark = 0;
RangeMark_t DeviceDataBuffer::lastDroppedMark;
std::unique_ptr<int16_t[], DeviceDataBuffer::PlaneDeleter> DeviceDataBuffer::rawPlane;
std::unique_ptr<double[], DeviceDataBuffer::PlaneDeleter> DeviceDataBuffer::dataPlane;
DeviceDataBuffer::Populator DeviceDataBuffer::populator;

namespace {

// The populating thread gives way to every other thread of the program:
// where the writer brings in the pages of its rows itself, nothing waits for
// it, and on a busy core it would otherwise take the core from the stream's
// transport and parser, which the board's FIFO does not wait for.
void yieldToEveryOtherThread()
{
#if defined(__linux__)
    // The nice value is the thread's own on Linux.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
}

} // namespace

// The planes are resident before the writer touches them: the first lap of
// the ring at the top rates pays no page fault (makeResident).
void DeviceDataBuffer::PlaneDeleter::operator()(void* plane) const
{
    freeResidentRing(plane);
}

uint32_t DeviceDataBuffer::capacityFor(uint32_t channelsNum)
{
    if (channelsNum == 0) {
        return 0;
    }
    const double exponent
        = std::floor(std::log2(static_cast<double>(maxPlaneValues.load()) / channelsNum));
    return exponent < 0.0 ? 1u : (1u << static_cast<unsigned>(exponent));
}

bool DeviceDataBuffer::allocate(uint32_t channelsNum)
{
    return allocate(channelsNum, capacityFor(channelsNum));
}

bool DeviceDataBuffer::allocate(uint32_t channelsNum, uint32_t capacity)
{
    release();
    if (channelsNum == 0 || capacity == 0 || (capacity & (capacity - 1)) != 0) {
        return false;
    }
    const std::size_t values = static_cast<std::size_t>(capacity) * channelsNum;
    rawPlane.reset(static_cast<int16_t*>(reserveResidentRing(values * sizeof(int16_t))));
    dataPlane.reset(static_cast<double*>(reserveResidentRing(values * sizeof(double))));
    if (rawPlane == nullptr || dataPlane == nullptr) {
        release();
        return false;
    }
    {
        std::lock_guard<std::mutex> locker(lock);
        rows = capacity;
        mask = capacity - 1;
        channels = channelsNum;
        published = 0;
        announced = 0;
        producerStopped = true;
    }
    startMakingResident();
    return true;
}

void DeviceDataBuffer::startMakingResident()
{
    std::lock_guard<std::mutex> locker(populator.mutex);
    const std::size_t ringRows = rows;
    const std::size_t rowValues = channels;
    int16_t* const raw = rawPlane.get();
    double* const data = dataPlane.get();
    populator.resident = false;
    populator.stop = false;
    populator.residentRows = 0;
    populator.writerRows = 0;
    // A few large pages at a time, the ring's rows in order in both planes:
    // the writer may start on the first rows while the rest come in, and a
    // stop takes effect soon.
    const auto populate = [raw, data, ringRows, rowValues] {
        constexpr std::size_t Stretch = std::size_t(8) << 20;
        const std::size_t stretchRows
            = std::max<std::size_t>(1, Stretch / (rowValues * sizeof(double)));
        bool withoutWriting = true;
        for (std::size_t row = 0; row < ringRows;) {
            if (populator.held.load(std::memory_order_acquire)) {
                std::unique_lock<std::mutex> locker(populator.progressMutex);
                populator.progressed.wait(locker, [] {
                    return !populator.held.load(std::memory_order_acquire)
                        || populator.stop.load(std::memory_order_relaxed);
                });
            }
            if (populator.stop.load(std::memory_order_relaxed)) {
                return;
            }
            // Where pages come in without a write, the writer may have
            // brought in rows ahead of this thread.
            row = std::max<std::size_t>(
                row, withoutWriting ? populator.writerRows.load(std::memory_order_acquire) : 0);
            if (row >= ringRows) {
                break;
            }
            const std::size_t n = std::min(stretchRows, ringRows - row);
            const std::size_t rawAt = row * rowValues * sizeof(int16_t);
            const std::size_t rawBytes = n * rowValues * sizeof(int16_t);
            const std::size_t dataAt = row * rowValues * sizeof(double);
            const std::size_t dataBytes = n * rowValues * sizeof(double);
            if (withoutWriting && makeResidentWithoutWriting(raw, rawAt, rawBytes)
                && makeResidentWithoutWriting(data, dataAt, dataBytes)) {
                if (row == 0) {
                    yieldToEveryOtherThread();
                }
            } else {
                // The pages are written to: the writer waits for them (it
                // cannot bring them in itself either).
                withoutWriting = false;
                makeResident(raw, rawAt, rawBytes);
                makeResident(data, dataAt, dataBytes);
            }
            populator.residentRows.store(row + n, std::memory_order_release);
            populator.announceProgress();
            row += n;
        }
        populator.resident.store(true, std::memory_order_release);
        populator.announceProgress();
    };
    try {
        populator.thread = std::thread(populate);
    } catch (const std::system_error&) {
        // No thread to be had: the caller waits instead.
        populate();
    }
}

void DeviceDataBuffer::waitResident(uint64_t endRow)
{
    if (populator.resident.load(std::memory_order_acquire)) {
        return;
    }
    // Rows past the first lap take slots of every row.
    const uint64_t needed = std::min<uint64_t>(endRow, rows);
    const auto ready = [needed] {
        return populator.resident.load(std::memory_order_acquire)
            || populator.residentRows.load(std::memory_order_acquire) >= needed
            || populator.writerRows.load(std::memory_order_relaxed) >= needed;
    };
    if (ready()) {
        return;
    }
    // Rather than wait for the populating thread, which gives way to every
    // other thread, the writer brings in the pages of its rows itself where
    // that does not write to them (the thread may be bringing in the same
    // pages at the same time).
    const uint64_t from = std::max(populator.residentRows.load(std::memory_order_acquire),
        populator.writerRows.load(std::memory_order_relaxed));
    const std::size_t values = channels;
    if (makeResidentWithoutWriting(rawPlane.get(), from * values * sizeof(int16_t),
            (needed - from) * values * sizeof(int16_t))
        && makeResidentWithoutWriting(dataPlane.get(), from * values * sizeof(double),
            (needed - from) * values * sizeof(double))) {
        populator.writerRows.store(needed, std::memory_order_release);
        if (needed == rows) {
            // With the rows before them, every page of both planes is in.
            populator.resident.store(true, std::memory_order_release);
            populator.announceProgress();
        }
        return;
    }
    std::unique_lock<std::mutex> locker(populator.progressMutex);
    populator.progressed.wait(locker, ready);
}

void DeviceDataBuffer::holdMakingResidentForTests(bool held)
{
    populator.held.store(held, std::memory_order_release);
    populator.announceProgress();
}

void DeviceDataBuffer::stopMakingResident()
{
    std::lock_guard<std::mutex> locker(populator.mutex);
    populator.stop = true;
    populator.announceProgress();
    if (populator.thread.joinable()) {
        populator.thread.join();
    }
    populator.resident = true;
    populator.announceProgress();
}

bool DeviceDataBuffer::isResident()
{
    return populator.resident.load(std::memory_order_acquire);
}

void DeviceDataBuffer::release()
{
    stopMakingResident();
    {
        std::lock_guard<std::mutex> locker(lock);
        rows = 0;
        mask = 0;
        channels = 0;
        published = 0;
        announced = 0;
        producerStopped = true;
    }
    clearGaps();
    clearRangeMarks();
    rawPlane.reset();
    dataPlane.reset();
}

bool DeviceDataBuffer::isAllocated()
{
    return rawPlane != nullptr;
}

uint32_t DeviceDataBuffer::capacity()
{
    return rows;
}

uint32_t DeviceDataBuffer::channelsNum()
{
    return channels;
}

uint64_t DeviceDataBuffer::writeCount()
{
    return published.load(std::memory_order_acquire);
}

// Slot s starts at s x C in its plane.
int16_t* DeviceDataBuffer::rawRow(uint64_t row)
{
    return rawPlane.get() + static_cast<std::size_t>(row & mask) * channels;
}

double* DeviceDataBuffer::dataRow(uint64_t row)
{
    return dataPlane.get() + static_cast<std::size_t>(row & mask) * channels;
}

namespace {

// Calls copy(slot of row, offset into the caller's rows, values) for each
// stretch of rows that lies in one piece up to the end of the ring.
template <typename Copy>
void forEachStretch(uint64_t first, uint64_t count, uint32_t rows, uint32_t mask, uint32_t channels,
    const Copy& copy)
{
    const uint64_t end = first + count;
    for (uint64_t row = first; row < end;) {
        const uint64_t run = std::min<uint64_t>(end - row, rows - (row & mask));
        copy(row, static_cast<std::size_t>(row - first) * channels,
            static_cast<std::size_t>(run) * channels);
        row += run;
    }
}

} // namespace

void DeviceDataBuffer::storeRawRows(uint64_t first, const int16_t* src, uint64_t count)
{
    waitResident(first + count);
    forEachStretch(first, count, rows, mask, channels,
        [src](uint64_t row, std::size_t at, std::size_t values) {
            relaxedStoreAll(rawRow(row), src + at, values);
        });
}

void DeviceDataBuffer::storeDataRows(uint64_t first, const double* src, uint64_t count)
{
    waitResident(first + count);
    forEachStretch(first, count, rows, mask, channels,
        [src](uint64_t row, std::size_t at, std::size_t values) {
            relaxedStoreAll(dataRow(row), src + at, values);
        });
}

void DeviceDataBuffer::convertIntoDataRows(uint64_t first, const int16_t* src, uint64_t count,
    const std::function<void(const int16_t*, double*, uint64_t)>& convert)
{
    forEachStretch(
        first, count, rows, mask, channels, [&](uint64_t row, std::size_t at, std::size_t values) {
            convert(src + at, dataRow(row), values / channels);
        });
}

void DeviceDataBuffer::storeRows(uint64_t first, const int16_t* src, uint64_t count,
    const std::function<void(const int16_t*, int16_t*, double*, uint64_t)>& store)
{
    waitResident(first + count);
    forEachStretch(
        first, count, rows, mask, channels, [&](uint64_t row, std::size_t at, std::size_t values) {
            store(src + at, rawRow(row), dataRow(row), values / channels);
        });
}

void DeviceDataBuffer::loadRawRows(uint64_t first, uint64_t count, int16_t* dst)
{
    forEachStretch(first, count, rows, mask, channels,
        [dst](uint64_t row, std::size_t at, std::size_t values) {
            relaxedLoadAll(dst + at, rawRow(row), values);
        });
}

void DeviceDataBuffer::loadDataRows(uint64_t first, uint64_t count, double* dst)
{
    forEachStretch(first, count, rows, mask, channels,
        [dst](uint64_t row, std::size_t at, std::size_t values) {
            relaxedLoadAll(dst + at, dataRow(row), values);
        });
}

void DeviceDataBuffer::loadDataColumns(
    uint64_t first, uint64_t count, uint32_t firstColumn, uint32_t columns, double* dst)
{
    // The values are loaded one at a time (relaxed atomic loads), which
    // leaves the processor few misses in flight: the lines about 12 KiB
    // ahead are asked for while a row is copied.
    constexpr std::size_t LineValues = 64 / sizeof(double);
    constexpr std::size_t AheadBytes = 12288;
    const uint64_t rowBytes = std::max<uint64_t>(uint64_t(columns) * sizeof(double), 1);
    const uint64_t ahead = (AheadBytes + rowBytes - 1) / rowBytes;
    for (uint64_t r = 0; r < count; ++r) {
        if (r + ahead < count) {
            const double* next = dataRow(first + r + ahead) + firstColumn;
            for (std::size_t v = 0; v < columns; v += LineValues) {
                __builtin_prefetch(next + v);
            }
        }
        relaxedLoadAll(
            dst + static_cast<std::size_t>(r) * columns, dataRow(first + r) + firstColumn, columns);
    }
}

void DeviceDataBuffer::beginWrite(uint64_t endRow)
{
    waitResident(endRow);
    // The fence keeps the announcement ahead of the writes that follow it:
    // a reader that sees any of the new contents also sees the announcement.
    announced.store(endRow, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

uint64_t DeviceDataBuffer::announcedEnd()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return announced.load(std::memory_order_relaxed);
}

void DeviceDataBuffer::publish(uint64_t endRow)
{
    std::lock_guard<std::mutex> locker(lock);
    published.store(endRow, std::memory_order_release);
    dataReady.notify_all();
}

void DeviceDataBuffer::setProducerStopped(bool stopped)
{
    std::lock_guard<std::mutex> locker(lock);
    producerStopped = stopped;
    dataReady.notify_all();
}

bool DeviceDataBuffer::isProducerStopped()
{
    return producerStopped.load();
}

uint32_t DeviceDataBuffer::setMaxPlaneValues(uint32_t values)
{
    return maxPlaneValues.exchange(values > 0 ? values : 1);
}

void DeviceDataBuffer::setWaitSliceMs(int ms)
{
    waitSlice = ms > 0 ? ms : 1;
}

int DeviceDataBuffer::waitSliceMs()
{
    return waitSlice.load();
}

void DeviceDataBuffer::recordGap(const DataGap& gap)
{
    std::lock_guard<std::mutex> locker(gapMutex);
    gaps.push_back(gap);
    if (gaps.size() > MaxKeptGaps) {
        gaps.pop_front();
        ++firstGap;
    }
}

uint64_t DeviceDataBuffer::gapsRecorded()
{
    std::lock_guard<std::mutex> locker(gapMutex);
    return firstGap + gaps.size();
}

uint64_t DeviceDataBuffer::takeGaps(
    uint64_t from, uint64_t upToRow, uint64_t fallbackRow, std::vector<DataGap>& out)
{
    std::lock_guard<std::mutex> locker(gapMutex);
    if (from < firstGap) {
        DataGap notKept;
        notKept.afterRow = fallbackRow;
        notKept.cause = DataGap::Cause::ReportsNotKept;
        notKept.detail = firstGap - from;
        out.push_back(notKept);
        from = firstGap;
    }
    const uint64_t end = firstGap + gaps.size();
    // Gaps come in order of position: stop at the first one beyond the rows.
    while (from < end) {
        const DataGap& gap = gaps[static_cast<std::size_t>(from - firstGap)];
        if (gap.afterRow > upToRow) {
            break;
        }
        out.push_back(gap);
        ++from;
    }
    return from;
}

void DeviceDataBuffer::clearGaps()
{
    std::lock_guard<std::mutex> locker(gapMutex);
    gaps.clear();
    firstGap = 0;
}

void DeviceDataBuffer::recordRangeMark(const RangeMark_t& mark)
{
    std::lock_guard<std::mutex> locker(rangeMarkMutex);
    rangeMarks.push_back(mark);
    if (rangeMarks.size() > MaxKeptRangeMarks) {
        lastDroppedMark = rangeMarks.front();
        rangeMarks.pop_front();
        ++firstRangeMark;
    }
}

uint64_t DeviceDataBuffer::rangeMarksRecorded()
{
    std::lock_guard<std::mutex> locker(rangeMarkMutex);
    return firstRangeMark + rangeMarks.size();
}

uint64_t DeviceDataBuffer::takeRangeMarks(
    uint64_t from, uint64_t endRow, std::vector<RangeMark_t>& out)
{
    std::lock_guard<std::mutex> locker(rangeMarkMutex);
    if (from < firstRangeMark) {
        out.push_back(lastDroppedMark);
        from = firstRangeMark;
    }
    const uint64_t end = firstRangeMark + rangeMarks.size();
    while (from < end) {
        const RangeMark_t& mark = rangeMarks[static_cast<std::size_t>(from - firstRangeMark)];
        if (mark.row >= endRow) {
            break;
        }
        out.push_back(mark);
        ++from;
    }
    return from;
}

void DeviceDataBuffer::clearRangeMarks()
{
    std::lock_guard<std::mutex> locker(rangeMarkMutex);
    rangeMarks.clear();
    firstRangeMark = 0;
    lastDroppedMark = RangeMark_t();
}
