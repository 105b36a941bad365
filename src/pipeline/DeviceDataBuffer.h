#ifndef TAVU_PIPELINE_DEVICEDATABUFFER_H
#define TAVU_PIPELINE_DEVICEDATABUFFER_H

#include "devicelib/core/RangeMarks.h"
#include "pipeline/DataGap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DataHook;

// The process-wide ring of acquired sample rows. The acquisition producer is
// its only writer; every consumer reads it through a DataHook of its own.
// Each row holds the voltage channels' values, then the current channels',
// twice: as the raw 16-bit values the device sent and converted to doubles.
//
// The ring has N = 2^floor(log2(2^25 / C)) rows of C values. Rows are
// counted from 0 with 64-bit counts that never wrap; row r lives in slot
// r mod N. The writer fills rows without a lock, then publishes the count of
// rows written under the lock and wakes every waiting reader; readers
// take the lock only to look at that count and to wait, never while they
// copy rows.
//
// Before the writer touches a slot it announces how far it is about to
// write. A reader that copied rows checks that announcement afterwards: rows
// the writer may have reached while they were copied (the reader was lapped)
// are dropped and counted as lost, never handed out. Such a reader reads
// values while the writer rewrites them, so every value of a slot is written
// and read on its own as a relaxed atomic operation (storeRawRows and the
// reads of DataHook): the values a lapped reader copied may be stale or new,
// and it drops them, but the copy itself is well defined.
//
// The writer also reports where rows are missing (DataGap): each gap is
// recorded before any row after it is published, so a reader learns of it
// with the read that passes its position (DataHook::lastGaps). The most
// recent MaxKeptGaps reports are kept; a reader that has not passed older
// ones learns that reports were not kept.
//
// Where the device carries its range changes with the data, the writer also
// records from which row each set of resolutions applies (recordRangeMark),
// before it publishes that row, so a reader that keeps raw values (the
// recorder) knows the range of every row it read (takeRangeMarks).
//
// There is one ring per process: the producer of the connection allocates it
// and frees it; the lock and the wait condition live as long as the process.
// They are the standard library's, so that the hand-over of rows is ordered
// for the thread checker as well.
class DeviceDataBuffer {
public:
    DeviceDataBuffer() = delete;

    // Row count for rows of channelsNum values: 2^floor(log2(2^25 / C)).
    static uint32_t capacityFor(uint32_t channelsNum);
    // At most 2^25 values per plane: 64 MiB of raw values, 256 MiB of
    // doubles. Tests whose ring size plays no part make it smaller; the
    // setter answers the limit in force before.
    static constexpr uint32_t DefaultMaxPlaneValues = 33554432;
    static uint32_t setMaxPlaneValues(uint32_t values);

    // Allocates both planes for rows of channelsNum values (capacity as
    // above, or the given power of two), replacing a previous ring. Row count
    // 0, producer stopped. Answers false, with no ring, when memory is short.
    //
    // The planes' pages come into memory on a thread of their own that this
    // starts, the rows in order: hundreds of MiB take a while, and the
    // caller (the connection, on the GUI thread) goes on meanwhile. Where
    // the system brings pages in without writing to them, that thread gives
    // way to every other thread of the program (on a busy core it took the
    // core from the stream's transport while the board's FIFO overflowed),
    // and the writer brings in the pages of the rows it is about to write
    // itself when the thread has not reached them; elsewhere the writer
    // waits for them (beginWrite, storeRawRows, storeDataRows). Either way
    // it starts on the first rows at once and the first lap pays no page
    // fault; release stops that thread.
    static bool allocate(uint32_t channelsNum);
    static bool allocate(uint32_t channelsNum, uint32_t capacity);
    // Frees the planes and gives their memory back to the system. No reader
    // may be copying when it is called.
    static void release();
    static bool isAllocated();
    // Every page of both planes is in memory (the writer no longer waits).
    static bool isResident();
    // Tests only: while held, the thread that brings the planes' pages in
    // brings in none (a busy core that never gives it a turn).
    static void holdMakingResidentForTests(bool held);

    static uint32_t capacity();
    static uint32_t channelsNum();

    // Writer side (the producer's thread only).
    //
    // Rows published so far; the next row to write. Readers read it under
    // the lock.
    static uint64_t writeCount();
    // Announces that the rows up to endRow (exclusive) are about to be
    // written; called before the first of them is touched.
    static void beginWrite(uint64_t endRow);
    // Copy count rows of C values each into the slots of rows first,
    // first + 1, ..., across the end of the ring.
    static void storeRawRows(uint64_t first, const int16_t* src, uint64_t count);
    static void storeDataRows(uint64_t first, const double* src, uint64_t count);
    // Has convert(values, slots, rows) write the converted values of count
    // rows of src into the data slots of rows first, first + 1, ..., once
    // for each stretch of slots up to the end of the ring. convert must
    // store into the slots with relaxed atomic stores (readers may be
    // copying them).
    static void convertIntoDataRows(uint64_t first, const int16_t* src, uint64_t count,
        const std::function<void(const int16_t*, double*, uint64_t)>& convert);
    // Has store(values, raw slots, data slots, rows) write count rows of
    // src into both planes of rows first, first + 1, ..., once for each
    // stretch of slots up to the end of the ring: the raw values as they
    // are, the data slots converted. store must store with relaxed atomic
    // stores (readers may be copying the slots).
    static void storeRows(uint64_t first, const int16_t* src, uint64_t count,
        const std::function<void(const int16_t*, int16_t*, double*, uint64_t)>& store);
    // Under the lock: the rows before endRow are readable; wakes every
    // waiting reader.
    static void publish(uint64_t endRow);
    // Under the lock: sets or clears the stopped flag and wakes every
    // waiting reader, which then takes whatever is unread and returns. The
    // write position stays: moving it on would hand the readers old ring
    // contents as new rows.
    static void setProducerStopped(bool stopped);
    static bool isProducerStopped();
    // Rows are missing at gap.afterRow, which is the row count published so
    // far. Called before the rows after the gap are published.
    static void recordGap(const DataGap& gap);
    // Gaps recorded since the ring was allocated.
    static uint64_t gapsRecorded();

    static constexpr std::size_t MaxKeptGaps = 65536;

    // From ring row mark.row on, the raw values are in the ranges of the
    // mark's resolutions. Called before that row is published, in order of
    // rows.
    static void recordRangeMark(const RangeMark_t& mark);
    // Marks recorded since the ring was allocated.
    static uint64_t rangeMarksRecorded();
    // Appends to out the marks numbered from `from` on whose row lies before
    // endRow, in order, and answers the number of the first mark not taken.
    // When marks a reader has not had are no longer kept, the last of them
    // comes first, at its own row: the resolutions in force after it are
    // known, the rows where the earlier ones applied are not.
    static uint64_t takeRangeMarks(uint64_t from, uint64_t endRow, std::vector<RangeMark_t>& out);
    static constexpr std::size_t MaxKeptRangeMarks = 4096;

    // Length of one wait for rows; ten of them make a reader give up. 100 ms
    // in the application; tests shorten it.
    static void setWaitSliceMs(int ms);
    static int waitSliceMs();

private:
    friend class DataHook;

    // Count of the rows the writer may be touching: every row below it may
    // have been overwritten in its slot, down to announcedEnd - N.
    static uint64_t announcedEnd();
    // Slots of row count row.
    static int16_t* rawRow(uint64_t row);
    static double* dataRow(uint64_t row);
    // Copy count rows from the slots of rows first, first + 1, ... into dst
    // (the reader's side of storeRawRows and storeDataRows).
    static void loadRawRows(uint64_t first, uint64_t count, int16_t* dst);
    static void loadDataRows(uint64_t first, uint64_t count, double* dst);
    // Copy the converted values of columns firstColumn .. firstColumn +
    // columns - 1 of count rows from the slots of rows first, first + 1, ...
    // into dst, columns values per row.
    static void loadDataColumns(
        uint64_t first, uint64_t count, uint32_t firstColumn, uint32_t columns, double* dst);
    // Appends to out the gaps numbered from `from` on whose position is at
    // most upToRow, in order, and answers the number of the first gap not
    // taken. Reports no longer kept show as one ReportsNotKept gap at
    // fallbackRow.
    static uint64_t takeGaps(
        uint64_t from, uint64_t upToRow, uint64_t fallbackRow, std::vector<DataGap>& out);
    static void clearGaps();
    // The thread that brings the planes' pages into memory: started by
    // allocate, waited for by the writer up to the rows it writes (before
    // endRow), stopped at the next large page by release.
    static void startMakingResident();
    static void waitResident(uint64_t endRow);
    static void stopMakingResident();

    static std::mutex lock;
    static std::condition_variable dataReady;
    static std::atomic<uint64_t> published;
    static std::atomic<uint64_t> announced;
    static std::atomic<bool> producerStopped;
    static std::atomic<int> waitSlice;
    static std::atomic<uint32_t> maxPlaneValues;
    static uint32_t rows;
    static uint32_t mask;
    static uint32_t channels;
    // The planes come from reserveResidentRing, their pages brought
    // into memory by the populating thread, and go back to it.
    struct PlaneDeleter {
        void operator()(void* plane) const;
    };
    // The gap reports: gaps[i] has the number firstGap + i.
    static std::mutex gapMutex;
    static std::deque<DataGap> gaps;
    static uint64_t firstGap;
    // The range marks: rangeMarks[i] has the number firstRangeMark + i;
    // lastDroppedMark is the one before firstRangeMark (when there is one).
    static std::mutex rangeMarkMutex;
    static std::deque<RangeMark_t> rangeMarks;
    static uint64_t firstRangeMark;
    static RangeMark_t lastDroppedMark;
    static void clearRangeMarks();
    static std::unique_ptr<int16_t[], PlaneDeleter> rawPlane;
    static std::unique_ptr<double[], PlaneDeleter> dataPlane;
    // Declared after the planes: at the end of the process it is stopped
    // before they are freed.
    struct Populator;
    static Populator populator;
};

#endif
