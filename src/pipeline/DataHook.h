#ifndef TAVU_PIPELINE_DATAHOOK_H
#define TAVU_PIPELINE_DATAHOOK_H

#include "devicelib/core/RangeMarks.h"
#include "pipeline/DataGap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// How DataHook::readRawBlocks hands out its blocks.
struct RawBlockReading {
    // Above 1: a read of fewer than maxRows rows ends a whole number of
    // endStep rows before where maxRows would have ended it (the later rows
    // stay unread), unless that leaves fewer than half of minRows rows, or
    // none: then it takes every unread row.
    uint64_t endStep = 1;
    // The processor is asked for the rows of the next block while a block
    // is taken: false, all at once by the hook before each take; true, by
    // the reader itself, share by share as it takes the present block
    // (DataHook::askForNextBlock), which keeps the requests from queueing up
    // behind one another.
    bool readerAsksAhead = false;
    // The columns of a row the reader takes, firstColumn and the askColumns
    // after it (0: every column to the end of the row): only their lines
    // are asked for, so that a reader of some channels does not pull the
    // others' lines from memory too.
    uint32_t firstColumn = 0;
    uint32_t askColumns = 0;
};

// One block of rows of DataHook::readColumnBlocks: rows rows of the columns
// asked for, row after row, either as the ring's codes with the resolutions
// that make them the converted values, or as the converted values.
struct ColumnBlock {
    uint64_t rows = 0;
    // The block's codes, or null when the block holds values. A code in one
    // of the first voltageColumns columns of a row times voltageResolution,
    // a code in a later column times currentResolution, is the very product
    // the converted plane holds for it.
    const int16_t* codes = nullptr;
    uint32_t voltageColumns = 0;
    double voltageResolution = 0.0;
    double currentResolution = 0.0;
    // The block's converted values, when codes is null.
    const double* values = nullptr;
    // Whether the codes are the ring's own slots (DataHook::readColumnBlocksInPlace),
    // a row of the ring apart from one row to the next, rather than a copy
    // of the columns asked for, one row after the other.
    bool inRing = false;
    // Values from one row of the block to the next.
    std::size_t rowStride = 0;
};

// One consumer's read cursor over the sample ring (DeviceDataBuffer). A hook
// is used by one thread only; the consumer that asked the producer for it
// deletes it when it stops consuming.
//
// Every read waits until more than minRows rows are unread, in up to ten
// waits of one wait slice each (100 ms in the application). When the rows
// come, or when the producer has stopped, the read copies every unread row at
// once and answers true; after ten waits without enough rows it answers false
// and the cursor stays where it was. A read that answers true with no rows
// means that the producer has stopped and nothing is left. The unread rows
// are counted on row counts that never wrap: a reader however far behind is
// ready (it is never kept waiting while the writer overwrites its rows).
//
// A reader that fell more than a ring's length behind the writer has lost
// rows: the read skips to rows that are still intact, hands out only those,
// and tells how many it skipped (lastLostRows). Rows are never handed out
// twice nor out of order.
//
// Every read also tells where rows are missing among the rows it passed
// (lastGaps): the gaps the producer reported, and the rows this reader had
// to skip. A gap reported exactly at the end of one read may come with that
// read or the next; either way it sits between the same two rows.
class DataHook {
public:
    // A cursor at the present write position: it never sees older rows.
    DataHook();
    virtual ~DataHook();

    DataHook(const DataHook&) = delete;
    DataHook& operator=(const DataHook&) = delete;

    // Drops every unread row: the cursor moves to the write position.
    void skipBacklog();

    // Every unread row's raw values, row after row, C values per row.
    bool readRawData(std::vector<int16_t>& out, uint32_t minRows);
    // Raw rows straight from the ring, for a reader that takes them apart
    // as it goes (the recorder): waits as readRawData does, then hands the
    // unread rows, at most maxRows of them (the others stay unread), to take
    // in blocks of at most blockRows rows: take(block, at, rows) with block
    // the ring's own slots of those rows (a block never runs across the end
    // of the ring) and at the block's first row counted from the first row
    // handed out. The writer may rewrite the slots while they are taken, so
    // take reads them only with relaxed atomic loads (RelaxedAccess.h), as
    // the ring's own copies do. Whether the writer reached rows while they
    // were taken is known only afterwards: the first lastDroppedRows() rows
    // handed out are then not part of the read (they count as lost) and the
    // reader discards what it made of them. lastLostRows, lastGaps and
    // readPosition are those of readRawData for the rows kept. How the
    // blocks are handed out: see RawBlockReading.
    bool readRawBlocks(uint32_t minRows, uint64_t maxRows, uint32_t blockRows,
        const std::function<void(const int16_t*, uint64_t, uint64_t)>& take,
        const RawBlockReading& how = RawBlockReading());
    // Inside a take of readRawBlocks: asks the processor for the lines of
    // the next block (none after the last) from share from to share to of
    // shares equal shares, into its second-level cache.
    void askForNextBlock(std::size_t from, std::size_t to, std::size_t shares) const;
    // Rows the last readRawBlocks handed out and then dropped.
    uint64_t lastDroppedRows() const { return droppedInLastRead; }
    // Converted values. With ratio 0 or 1 every unread row, as readRawData.
    // With ratio r >= 2 the rows are taken in groups of 2r and each group is
    // reduced to two rows, the per-channel maxima then the per-channel minima;
    // rows that do not fill a group stay unread.
    bool readData(std::vector<double>& out, uint32_t ratio, uint32_t minRows);
    // For a ring whose writer marks the resolutions of its rows (range
    // marks): the envelopes of readData and the blocks of readDataColumns
    // are then taken from the raw plane, a quarter of the bytes, and scaled
    // with the marked resolutions (the first voltageColumns values of a row
    // with the voltage one, the rest with the current one), which gives the
    // same values as the converted plane. A group or a block across a
    // change of resolution, or one before the first mark, still comes from
    // the converted plane.
    void readFromRaw(uint32_t voltageColumns);
    // Converted values of some columns, straight from the ring, for a reader
    // that works through them as it goes: waits as readData does, then
    // copies the values of columns firstColumn .. firstColumn + columns - 1
    // (clipped to the row) of every unread row, at most blockRows rows at a
    // time, into a block buffer of the hook's own, and hands each block to
    // take(block, rows) (rows x columns values, row after row) before it
    // copies the next. Only a block whose rows the writer did not reach while
    // it was copied is handed out. When the writer reached a block after
    // others were handed out, the read ends before it: that block and the
    // rows after it stay unread, and the next read skips what was
    // overwritten and tells of it (lastLostRows, lastGaps). So every row
    // handed out is intact, once and in order, and lastLostRows, lastGaps
    // and readPosition are those of readData for the rows handed out;
    // lastLostRows is known from the first block on.
    bool readDataColumns(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
        uint32_t blockRows, const std::function<void(const double*, uint64_t)>& take);
    // readDataColumns for a reader that works on codes where it can: a
    // block that readDataColumns takes from the raw plane comes as its codes
    // and their resolutions, not scaled (see ColumnBlock); every other block
    // as its converted values. The rows, their blocks and what the read
    // tells of them are those of readDataColumns.
    bool readColumnBlocks(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
        uint32_t blockRows, const std::function<void(const ColumnBlock&)>& take);
    // readColumnBlocks without the copy of the blocks that the raw plane
    // gives: such a block comes as the ring's own slots (inRing, rowStride a
    // whole row of the ring; a block never runs across the end of the ring)
    // first to stage, which reads them only with relaxed atomic loads, as
    // the writer may rewrite them meanwhile. When the writer did not reach
    // them by the end of stage, take is called with the same block, which
    // is then part of the read; else take is not called for it and the read
    // goes on as readColumnBlocks' goes on when the writer reaches a block
    // while it is copied: what stage made of that block is the reader's to
    // forget. Every other block comes to take only, as in readColumnBlocks.
    // The rows, what the read tells of them, and the blocks but for those
    // cut at the end of the ring, are those of readColumnBlocks.
    bool readColumnBlocksInPlace(uint32_t minRows, uint32_t firstColumn, uint32_t columns,
        uint32_t blockRows, const std::function<void(const ColumnBlock&)>& stage,
        const std::function<void(const ColumnBlock&)>& take);
    // Every unread row both converted and raw, in the same order.
    bool readDataAndRaw(std::vector<double>& data, std::vector<int16_t>& raw, uint32_t minRows);

    // Rows the last read skipped because the writer had overwritten them.
    uint64_t lastLostRows() const { return lostInLastRead; }
    // Rows skipped since the hook was made.
    uint64_t totalLostRows() const { return lostTotal; }
    // The gaps among the rows of the last read, in order of position: a
    // RingOverrun gap for the rows it skipped first, then the producer's
    // gaps. A gap at row p lies between rows p - 1 and p.
    const std::vector<DataGap>& lastGaps() const { return gapsInLastRead; }
    // Count of the next row this cursor hands out.
    uint64_t readPosition() const { return readIndex; }

    uint32_t getChannelsNum() const { return channelsNum; }
    uint32_t getCapacity() const { return capacity; }

private:
    enum class Planes { Raw, Data, Both };

    // The wait rule; on true, writeSeen is the write position to copy up to.
    bool waitForRows(uint32_t minRows, uint64_t& writeSeen);
    // The first row that is still intact, given how far the writer announced.
    uint64_t oldestIntactRow(uint64_t announcedEnd) const;
    // Moves the cursor past rows that were overwritten before the copy.
    uint64_t skipOverwritten(uint64_t writeSeen);
    void copyRows(uint64_t first, uint64_t end, Planes planes, std::vector<double>* data,
        std::vector<int16_t>* raw) const;
    bool readRows(
        Planes planes, std::vector<double>* data, std::vector<int16_t>* raw, uint32_t minRows);
    void reduceToEnvelopes(
        uint64_t first, uint64_t groups, uint32_t ratio, std::vector<double>& out);
    // One group's envelopes from the converted plane, or (false when it
    // cannot) from the raw plane with the resolutions in force at row0.
    void envelopeFromData(uint64_t row0, uint64_t groupRows, double* maxima, double* minima) const;
    bool envelopeFromRaw(uint64_t row0, uint64_t groupRows, double* maxima, double* minima);
    // Whether rows row0 .. row0 + rows - 1 all take the resolutions in
    // force at row0 (passing the marks up to row0), and these are known.
    bool oneResolutionFor(uint64_t row0, uint64_t rows);
    // The column reads: with codesWanted, blocks from the raw plane keep
    // their codes (readColumnBlocks), else they are scaled (readDataColumns);
    // with stage given, those blocks are not copied but staged where they
    // lie (readColumnBlocksInPlace).
    bool readColumns(uint32_t minRows, uint32_t firstColumn, uint32_t columns, uint32_t blockRows,
        bool codesWanted, const std::function<void(const ColumnBlock&)>& take,
        const std::function<void(const ColumnBlock&)>* stage = nullptr);
    // The codes of one block of a column read from the raw plane into
    // rawColumnBlock, or false when its rows do not all take one known
    // resolution.
    bool codesFromRaw(uint64_t row0, uint64_t rows, uint32_t from, uint32_t width);
    // After a read that moved the cursor from `from` to readIndex: the gaps
    // it passed.
    void collectGaps(uint64_t from);

    uint32_t channelsNum = 0;
    uint64_t readIndex = 0;
    // During a take of readRawBlocks: the slots of the next block (none
    // after the last block), its rows, and the part of each row asked for:
    // its offset and bytes, and the lines of 64 bytes it may touch.
    const char* nextBlockAt = nullptr;
    std::size_t nextBlockRows = 0;
    std::size_t askOffset = 0;
    std::size_t askBytes = 0;
    std::size_t askLinesPerRow = 0;
    uint32_t capacity = 0;
    uint64_t lostInLastRead = 0;
    uint64_t lostTotal = 0;
    uint64_t droppedInLastRead = 0;
    // One block of rows of readDataColumns, and its codes when it comes
    // from the raw plane.
    std::vector<double> columnBlock;
    std::vector<int16_t> rawColumnBlock;
    // Number of the next gap report this reader has not had.
    uint64_t nextGap = 0;
    std::vector<DataGap> gapsInLastRead;

    // Reads from the raw plane (readFromRaw): whether they are asked for,
    // the voltage columns of a row, the number of the next range mark to
    // take, the marks taken whose row is not reached yet, and the
    // resolutions in force (known once a mark at or before the first row of
    // a group or a block was taken).
    bool rawReads = false;
    uint32_t voltageColumns = 0;
    uint64_t nextRangeMark = 0;
    std::vector<RangeMark_t> marksAhead;
    bool resolutionsKnown = false;
    double voltageResolution = 0.0;
    double currentResolution = 0.0;
    // The running integer maxima and minima of one group.
    std::vector<int16_t> rawMaxima;
    std::vector<int16_t> rawMinima;
};

#endif
