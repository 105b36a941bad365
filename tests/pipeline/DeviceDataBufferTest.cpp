// The shared sample ring and its read cursors, driven by a writer in the
// test: readiness, wrapping, envelopes, the producer's stop, and readers
// that fall a whole ring behind.

#include "pipeline/DeviceDataBuffer.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/ResidentRing.h"
#include "pipeline/DataHook.h"
#include "pipeline/FakeDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tavu_test::FakeDevice;

namespace {

constexpr double Resolution = 0.5;

// Writes rows the way the producer does: announce, fill, publish. The
// converted values are the raw ones times Resolution, or, once setSteps
// was called, times the voltage step in the first `voltages` columns and
// the current step in the others.
class RingWriter {
public:
    explicit RingWriter(uint32_t channels)
        : channels_(channels)
    { }
    void setSteps(uint32_t voltages, double voltageStep, double currentStep)
    {
        voltages_ = voltages;
        voltageStep_ = voltageStep;
        currentStep_ = currentStep;
    }
    // One message of n rows.
    void write(uint64_t n)
    {
        uint64_t w = DeviceDataBuffer::writeCount();
        const uint64_t end = w + n;
        DeviceDataBuffer::beginWrite(end);
        std::vector<int16_t> raw(channels_);
        std::vector<double> data(channels_);
        for (; w < end; ++w) {
            for (uint32_t c = 0; c < channels_; ++c) {
                raw[c] = FakeDevice::sampleValue(w, c);
                data[c] = raw[c] * (c < voltages_ ? voltageStep_ : currentStep_);
            }
            DeviceDataBuffer::storeRawRows(w, raw.data(), 1);
            DeviceDataBuffer::storeDataRows(w, data.data(), 1);
        }
        DeviceDataBuffer::publish(end);
    }
    // n rows in messages of at most perMessage rows.
    void writeMessages(uint64_t n, uint64_t perMessage)
    {
        while (n > 0) {
            const uint64_t m = std::min(n, perMessage);
            write(m);
            n -= m;
        }
    }

private:
    uint32_t channels_;
    uint32_t voltages_ = 0;
    double voltageStep_ = Resolution;
    double currentStep_ = Resolution;
};

// Checks that values hold whole rows first, first + 1, ... with the
// contents the writer gave them; answers the row count.
uint64_t expectRows(const std::vector<int16_t>& raw, uint32_t channels, uint64_t first)
{
    const uint64_t rows = raw.size() / channels;
    EXPECT_EQ(raw.size() % channels, 0u);
    for (uint64_t r = 0; r < rows; ++r) {
        const int16_t* row = raw.data() + r * channels;
        EXPECT_EQ(FakeDevice::rowOf(row), first + r);
        for (uint32_t c = 0; c < channels; ++c) {
            if (row[c] != FakeDevice::sampleValue(first + r, c)) {
                ADD_FAILURE() << "row " << first + r << " channel " << c
                              << " holds a value of another row";
                return rows;
            }
        }
    }
    return rows;
}

uint64_t expectConvertedRows(const std::vector<double>& data, uint32_t channels, uint64_t first)
{
    const uint64_t rows = data.size() / channels;
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (data[r * channels + c] != FakeDevice::sampleValue(first + r, c) * Resolution) {
                ADD_FAILURE() << "converted row " << first + r << " channel " << c << " is wrong";
                return rows;
            }
        }
    }
    return rows;
}

class RingTest : public ::testing::Test {
protected:
    static constexpr uint32_t Channels = 3;
    static constexpr uint32_t Rows = 64;

    void SetUp() override
    {
        ASSERT_TRUE(DeviceDataBuffer::allocate(Channels, Rows));
        DeviceDataBuffer::setProducerStopped(false);
    }
    void TearDown() override { DeviceDataBuffer::release(); }

    RingWriter writer{Channels};
};

TEST(DeviceDataBufferCapacity, HoldsAtMostTwoToTheTwentyFiveValuesInAPowerOfTwoOfRows)
{
    // The test programs run with a smaller limit; this is the program's.
    const uint32_t testLimit
        = DeviceDataBuffer::setMaxPlaneValues(DeviceDataBuffer::DefaultMaxPlaneValues);
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {{1, 33554432}, {2, 16777216},
        {3, 8388608}, {8, 4194304}, {16, 2097152}, {384, 65536}, {768, 32768}};
    for (const auto& [channels, rows] : cases) {
        EXPECT_EQ(DeviceDataBuffer::capacityFor(channels), rows) << channels << " channels";
    }
    DeviceDataBuffer::setMaxPlaneValues(testLimit);
}

TEST_F(RingTest, ANewCursorStartsAtTheWritePositionAndSeesOnlyLaterRows)
{
    writer.write(10);
    DataHook hook;
    writer.write(5);
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook.readRawData(raw, 0));
    EXPECT_EQ(expectRows(raw, Channels, 10), 5u);
    EXPECT_EQ(hook.getCapacity(), Rows);
    EXPECT_EQ(hook.getChannelsNum(), Channels);
}

TEST_F(RingTest, AReadNeedsMoreThanMinRowsUnreadRowsAndLeavesTheCursorWhenItGivesUp)
{
    struct Case {
        uint64_t unread;
        uint32_t minRows;
        bool ready;
    };
    // Readiness counts the unread rows on 64-bit row counts that never
    // wrap, so a reader half a ring or more behind is ready, up to a whole
    // ring (40 and 64 of 64 rows). A test of the unread count modulo the
    // ring would call it not ready and let it wait while the writer
    // overwrites its rows, and one a whole ring behind would find nothing
    // unread: rows lost, or old ring contents handed out as new.
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{3, 2, true}, Case{3, 3, false},
             Case{20, 19, true}, Case{Rows / 2 + 8, 3, true}, Case{Rows, 0, true}}) {
        DataHook hook;
        const uint64_t first = DeviceDataBuffer::writeCount();
        writer.write(c.unread);
        std::vector<int16_t> raw{1, 2, 3};
        EXPECT_EQ(hook.readRawData(raw, c.minRows), c.ready)
            << c.unread << " unread, minRows " << c.minRows;
        if (!c.ready) {
            // Nothing taken: the next read still gets every row.
            EXPECT_EQ(raw.size(), 3u);
            writer.write(1);
            ASSERT_TRUE(hook.readRawData(raw, 0));
        }
        EXPECT_EQ(expectRows(raw, Channels, first), c.ready ? c.unread : c.unread + 1);
    }
}

TEST_F(RingTest, RowsThatArriveWhileAReaderWaitsAreTaken)
{
    DataHook hook;
    // Long slices: the reader must still be waiting when the rows come,
    // however slowly a loaded machine schedules the two threads.
    DeviceDataBuffer::setWaitSliceMs(1000);
    auto reader = std::async(std::launch::async, [&] {
        std::vector<double> data;
        const bool ok = hook.readData(data, 1, 4);
        return std::make_pair(ok, data);
    });
    // The reader is waiting for five rows; they come in two messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    writer.write(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    writer.write(3);
    const auto [ok, data] = reader.get();
    DeviceDataBuffer::setWaitSliceMs(5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(expectConvertedRows(data, Channels, 0), 5u);
}

TEST_F(RingTest, RowsAreCopiedAcrossTheEndOfTheRingInOrderInBothPlanes)
{
    DataHook hook;
    std::vector<double> data;
    std::vector<int16_t> raw;
    writer.writeMessages(50, 7);
    ASSERT_TRUE(hook.readDataAndRaw(data, raw, 0));
    EXPECT_EQ(expectRows(raw, Channels, 0), 50u);
    writer.writeMessages(40, 9);
    ASSERT_TRUE(hook.readDataAndRaw(data, raw, 0));
    EXPECT_EQ(expectRows(raw, Channels, 50), 40u);
    EXPECT_EQ(expectConvertedRows(data, Channels, 50), 40u);
    EXPECT_EQ(hook.totalLostRows(), 0u);
}

TEST_F(RingTest, ReadsWithARatioGiveMaximaThenMinimaPerGroupAndLeaveTheRest)
{
    DataHook hook;
    writer.write(13);
    std::vector<double> out;
    ASSERT_TRUE(hook.readData(out, 3, 0));
    // Two groups of six rows; row 12 stays unread.
    ASSERT_EQ(out.size(), 4u * Channels);
    for (uint64_t g = 0; g < 2; ++g) {
        for (uint32_t c = 0; c < Channels; ++c) {
            double maximum = -1e300;
            double minimum = 1e300;
            for (uint64_t r = g * 6; r < g * 6 + 6; ++r) {
                maximum = std::max(maximum, FakeDevice::sampleValue(r, c) * Resolution);
                minimum = std::min(minimum, FakeDevice::sampleValue(r, c) * Resolution);
            }
            EXPECT_EQ(out[(2 * g) * Channels + c], maximum);
            EXPECT_EQ(out[(2 * g + 1) * Channels + c], minimum);
        }
    }
    EXPECT_EQ(hook.readPosition(), 12u);

    // Fewer rows than a group: an empty answer and nothing consumed.
    writer.write(4);
    ASSERT_TRUE(hook.readData(out, 3, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(hook.readPosition(), 12u);
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook.readRawData(raw, 0));
    EXPECT_EQ(expectRows(raw, Channels, 12), 5u);
}

// Groups that straddle the end of the ring take their rows from its start:
// with 64 slots, the groups of rows 62 .. 71 and 102 .. 131 do.
TEST_F(RingTest, EnvelopeGroupsAcrossTheEndOfTheRingTakeTheRightRows)
{
    DataHook hook;
    writer.write(40);
    std::vector<double> out;
    ASSERT_TRUE(hook.readData(out, 1, 0));
    for (uint32_t ratio : {3u, 5u, 15u}) {
        const uint64_t first = hook.readPosition();
        const uint64_t groupRows = 2 * ratio;
        writer.write(static_cast<uint32_t>(2 * groupRows));
        ASSERT_TRUE(hook.readData(out, ratio, 0));
        ASSERT_EQ(out.size(), 4u * Channels) << "ratio " << ratio;
        for (uint64_t g = 0; g < 2; ++g) {
            for (uint32_t c = 0; c < Channels; ++c) {
                double maximum = -1e300;
                double minimum = 1e300;
                for (uint64_t r = first + g * groupRows; r < first + (g + 1) * groupRows; ++r) {
                    maximum = std::max(maximum, FakeDevice::sampleValue(r, c) * Resolution);
                    minimum = std::min(minimum, FakeDevice::sampleValue(r, c) * Resolution);
                }
                EXPECT_EQ(out[(2 * g) * Channels + c], maximum) << "ratio " << ratio;
                EXPECT_EQ(out[(2 * g + 1) * Channels + c], minimum) << "ratio " << ratio;
            }
        }
    }
}

// Rows wider than the envelopes' blocks of channels (two whole blocks and
// three channels more), groups inside the ring and across its end, each
// channel's envelope from its own column of every row of its group.
TEST(WideRingEnvelopes, EveryChannelTakesItsOwnColumnOfEveryRowOfItsGroup)
{
    constexpr uint32_t channels = 19;
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, 64));
    DeviceDataBuffer::setProducerStopped(false);
    RingWriter writer(channels);
    DataHook hook;
    writer.write(37);
    std::vector<double> out;
    ASSERT_TRUE(hook.readData(out, 1, 0));
    // Rows 37 on: the groups of rows 57 .. 62 and 63 .. 68 of ratio 3 and
    // the second group of ratio 15 (99 .. 128) cross the end.
    for (uint32_t ratio : {2u, 3u, 15u, 7u}) {
        const uint64_t first = hook.readPosition();
        const uint64_t groupRows = 2 * ratio;
        writer.write(static_cast<uint32_t>(2 * groupRows));
        ASSERT_TRUE(hook.readData(out, ratio, 0));
        ASSERT_EQ(out.size(), 4u * channels) << "ratio " << ratio;
        for (uint64_t g = 0; g < 2; ++g) {
            for (uint32_t c = 0; c < channels; ++c) {
                double maximum = -1e300;
                double minimum = 1e300;
                for (uint64_t r = first + g * groupRows; r < first + (g + 1) * groupRows; ++r) {
                    maximum = std::max(maximum, FakeDevice::sampleValue(r, c) * Resolution);
                    minimum = std::min(minimum, FakeDevice::sampleValue(r, c) * Resolution);
                }
                ASSERT_EQ(out[(2 * g) * channels + c], maximum)
                    << "ratio " << ratio << ", group " << g << ", channel " << c;
                ASSERT_EQ(out[(2 * g + 1) * channels + c], minimum)
                    << "ratio " << ratio << ", group " << g << ", channel " << c;
            }
        }
    }
    DeviceDataBuffer::release();
}

// A ring of `channels` values a row whose writer marks the rows'
// resolutions, as the producer does for a device that carries its range
// changes: the converted plane starts with voltage steps of 0.5 and current
// steps of 0.25, and change() sets new ones from the next row on, with
// their mark at that row.
struct MarkedRing {
    MarkedRing(uint32_t channels, uint32_t voltages)
        : voltages(voltages)
        , writer(channels)
    {
        writer.setSteps(voltages, 0.5, 0.25);
    }
    ~MarkedRing() { DeviceDataBuffer::release(); }
    void change(double voltage, double current)
    {
        writer.setSteps(voltages, voltage, current);
        DeviceDataBuffer::recordRangeMark({DeviceDataBuffer::writeCount(), voltage, current});
    }
    static bool allocate(uint32_t channels)
    {
        const bool allocated = DeviceDataBuffer::allocate(channels, 64);
        DeviceDataBuffer::setProducerStopped(false);
        return allocated;
    }
    uint32_t voltages;
    RingWriter writer;
};

// Envelopes taken from the raw plane where the ring carries the rows'
// resolutions: each group's maxima and minima equal those of the converted
// plane, the voltage columns and the current columns each with their own
// resolution, also for a group that holds a change of resolution, groups
// read before the first mark and groups across the end of the ring. Rows
// of 20 channels (two blocks of eight and a word of four) and of 8 (one
// block, the four-channel boards).
TEST(RawRingEnvelopes, EqualTheConvertedPlanesEnvelopesAcrossRangeChanges)
{
    for (const uint32_t channels : {20u, 8u}) {
        SCOPED_TRACE(channels);
        constexpr uint32_t voltages = 4;
        ASSERT_TRUE(MarkedRing::allocate(channels));
        MarkedRing ring(channels, voltages);
        RingWriter& writer = ring.writer;
        const auto change = [&](double voltage, double current) { ring.change(voltage, current); };
        // The envelopes of the converted plane, read by a second cursor.
        DataHook raw;
        DataHook converted;
        raw.readFromRaw(voltages);
        const auto check = [&](uint32_t ratio, const char* what) {
            std::vector<double> fromRaw;
            std::vector<double> fromData;
            ASSERT_TRUE(raw.readData(fromRaw, ratio, 0)) << what;
            ASSERT_TRUE(converted.readData(fromData, ratio, 0)) << what;
            ASSERT_FALSE(fromData.empty()) << what;
            ASSERT_EQ(fromRaw.size(), fromData.size()) << what;
            for (std::size_t k = 0; k < fromData.size(); ++k) {
                ASSERT_EQ(fromRaw[k], fromData[k])
                    << what << ": value " << k % channels << " of envelope row " << k / channels;
            }
        };
        // Rows before any mark.
        writer.write(12);
        check(3, "before the first mark");
        change(0.5, 0.25);
        writer.write(24);
        check(3, "one range");
        // A change inside the second group of six, one at a group's start.
        writer.write(8);
        change(0.5, 2.0);
        writer.write(4);
        change(0.125, 4.0);
        writer.write(12);
        check(3, "changes inside and at the start of groups");
        // Groups across the end of the ring (row 64) and a change among them.
        writer.write(10);
        change(0.25, 1.0);
        writer.write(20);
        check(5, "across the end of the ring");
    }
}

// Column reads taken from the raw plane where the ring carries the rows'
// resolutions: every block holds the converted plane's values, for windows
// of columns among the voltages, across the first current and among the
// currents, blocks that hold a change of resolution, blocks read before the
// first mark and blocks across the end of the ring.
TEST(RawRingColumns, EqualTheConvertedPlanesValuesAcrossRangeChanges)
{
    constexpr uint32_t channels = 20;
    constexpr uint32_t voltages = 4;
    constexpr uint32_t blockRows = 5;
    ASSERT_TRUE(MarkedRing::allocate(channels));
    MarkedRing ring(channels, voltages);
    RingWriter& writer = ring.writer;
    const auto change = [&](double voltage, double current) { ring.change(voltage, current); };
    // Each window of columns: a cursor on the raw plane, and one on the
    // converted plane to compare with.
    struct Window {
        uint32_t first;
        uint32_t columns;
        DataHook raw;
        DataHook converted;
    };
    Window windows[]
        = {{0, channels, {}, {}}, {1, 3, {}, {}}, {2, 9, {}, {}}, {4, 16, {}, {}}, {5, 7, {}, {}}};
    for (Window& window : windows) {
        window.raw.readFromRaw(voltages);
    }
    const auto read = [](DataHook& hook, const Window& window, std::vector<double>& values) {
        values.clear();
        return hook.readDataColumns(
            0, window.first, window.columns, blockRows, [&](const double* block, uint64_t rows) {
                values.insert(values.end(), block, block + rows * window.columns);
            });
    };
    const auto check = [&](const char* what) {
        for (Window& window : windows) {
            std::vector<double> fromRaw;
            std::vector<double> fromData;
            ASSERT_TRUE(read(window.raw, window, fromRaw)) << what;
            ASSERT_TRUE(read(window.converted, window, fromData)) << what;
            ASSERT_FALSE(fromData.empty()) << what;
            ASSERT_EQ(fromRaw.size(), fromData.size()) << what;
            for (std::size_t k = 0; k < fromData.size(); ++k) {
                ASSERT_EQ(fromRaw[k], fromData[k])
                    << what << ": columns from " << window.first << ", value " << k % window.columns
                    << " of row " << k / window.columns;
            }
        }
    };
    writer.write(12);
    check("before the first mark");
    change(0.5, 0.25);
    writer.write(24);
    check("one range");
    // A change inside the second block of five, one at a block's start.
    writer.write(7);
    change(0.5, 2.0);
    writer.write(3);
    change(0.125, 4.0);
    writer.write(12);
    check("changes inside and at the start of blocks");
    writer.write(6);
    change(0.25, 1.0);
    writer.write(20);
    check("across the end of the ring");
}

// Column reads that keep the raw plane's codes: a block that the raw plane
// gives comes as codes whose products with the block's resolutions (the
// voltage one for its first voltage columns, the current one after them)
// are the converted plane's values; a block that holds a change of
// resolution, or lies before the first mark, comes as the converted values.
// Either way the blocks are those of readDataColumns, row for row.
TEST(RawRingColumns, BlocksOfCodesTimesTheirResolutionsEqualTheConvertedPlanesValues)
{
    constexpr uint32_t channels = 20;
    constexpr uint32_t voltages = 4;
    constexpr uint32_t blockRows = 5;
    ASSERT_TRUE(MarkedRing::allocate(channels));
    MarkedRing ring(channels, voltages);
    RingWriter& writer = ring.writer;
    const auto change = [&](double voltage, double current) { ring.change(voltage, current); };
    struct Window {
        uint32_t first;
        uint32_t columns;
        DataHook coded;
        DataHook converted;
    };
    Window windows[]
        = {{0, channels, {}, {}}, {1, 3, {}, {}}, {2, 9, {}, {}}, {4, 16, {}, {}}, {5, 7, {}, {}}};
    for (Window& window : windows) {
        window.coded.readFromRaw(voltages);
    }
    // Per window and read: how many blocks came as codes and as values.
    const auto check = [&](const char* what, bool codesExpected, bool valuesExpected) {
        for (Window& window : windows) {
            SCOPED_TRACE(std::string(what) + ", columns from " + std::to_string(window.first));
            std::vector<double> fromData;
            std::vector<uint64_t> dataBlocks;
            ASSERT_TRUE(window.converted.readDataColumns(0, window.first, window.columns, blockRows,
                [&](const double* block, uint64_t rows) {
                    fromData.insert(fromData.end(), block, block + rows * window.columns);
                    dataBlocks.push_back(rows);
                }));
            std::vector<double> fromBlocks;
            std::vector<uint64_t> blocks;
            int coded = 0;
            int valued = 0;
            const uint32_t voltageColumns
                = window.first < voltages ? std::min(voltages - window.first, window.columns) : 0;
            ASSERT_TRUE(window.coded.readColumnBlocks(
                0, window.first, window.columns, blockRows, [&](const ColumnBlock& block) {
                    blocks.push_back(block.rows);
                    const std::size_t n = static_cast<std::size_t>(block.rows) * window.columns;
                    if (block.codes == nullptr) {
                        ASSERT_NE(block.values, nullptr);
                        ++valued;
                        fromBlocks.insert(fromBlocks.end(), block.values, block.values + n);
                        return;
                    }
                    ++coded;
                    EXPECT_EQ(block.voltageColumns, voltageColumns);
                    for (std::size_t k = 0; k < n; ++k) {
                        const bool voltage = k % window.columns < block.voltageColumns;
                        fromBlocks.push_back(block.codes[k]
                            * (voltage ? block.voltageResolution : block.currentResolution));
                    }
                }));
            EXPECT_EQ(blocks, dataBlocks);
            EXPECT_EQ(coded > 0, codesExpected);
            EXPECT_EQ(valued > 0, valuesExpected);
            EXPECT_EQ(window.coded.readPosition(), window.converted.readPosition());
            ASSERT_EQ(fromBlocks.size(), fromData.size());
            for (std::size_t k = 0; k < fromData.size(); ++k) {
                ASSERT_EQ(fromBlocks[k], fromData[k])
                    << "value " << k % window.columns << " of row " << k / window.columns;
            }
        }
    };
    writer.write(12);
    check("before the first mark", false, true);
    change(0.5, 0.25);
    writer.write(24);
    check("one range", true, false);
    // A change inside the second block of five, one at a block's start.
    writer.write(7);
    change(0.5, 2.0);
    writer.write(3);
    change(0.1, 0.3);
    writer.write(12);
    check("changes inside and at the start of blocks", true, true);
    writer.write(6);
    change(0.25, 1.0);
    writer.write(20);
    check("across the end of the ring", true, true);
}

// Column reads that stage the raw plane's blocks where they lie: every
// block the raw plane gives comes first to stage, then the same block to
// take, as the ring's own slots a whole row apart, never across the end of
// the ring; every other block comes to take only, copied. The rows and
// their values are those of the copying read, row for row.
TEST(RawRingColumns, BlocksStagedInTheRingHoldTheRowsOfTheCopyingRead)
{
    constexpr uint32_t channels = 20;
    constexpr uint32_t voltages = 4;
    constexpr uint32_t blockRows = 5;
    ASSERT_TRUE(MarkedRing::allocate(channels));
    MarkedRing ring(channels, voltages);
    RingWriter& writer = ring.writer;
    const uint64_t capacity = DeviceDataBuffer::capacity();
    struct Window {
        uint32_t first;
        uint32_t columns;
        DataHook inPlace;
        DataHook copying;
    };
    Window windows[] = {{0, channels, {}, {}}, {2, 9, {}, {}}, {4, 16, {}, {}}};
    for (Window& window : windows) {
        window.inPlace.readFromRaw(voltages);
        window.copying.readFromRaw(voltages);
    }
    // The values of a block, row after row.
    const auto valuesOf = [](const ColumnBlock& block, uint32_t columns, std::vector<double>& out) {
        const std::size_t stride = block.codes == nullptr ? columns : block.rowStride;
        for (uint64_t r = 0; r < block.rows; ++r) {
            for (uint32_t k = 0; k < columns; ++k) {
                if (block.codes == nullptr) {
                    out.push_back(block.values[r * stride + k]);
                } else {
                    out.push_back(block.codes[r * stride + k]
                        * (k < block.voltageColumns ? block.voltageResolution
                                                    : block.currentResolution));
                }
            }
        }
    };
    const auto check = [&](const char* what, bool stagedExpected) {
        for (Window& window : windows) {
            SCOPED_TRACE(std::string(what) + ", columns from " + std::to_string(window.first));
            std::vector<double> copied;
            ASSERT_TRUE(window.copying.readColumnBlocks(0, window.first, window.columns, blockRows,
                [&](const ColumnBlock& block) { valuesOf(block, window.columns, copied); }));
            std::vector<double> taken;
            // The count of the next row to come.
            uint64_t next = window.inPlace.readPosition();
            const int16_t* stagedAt = nullptr;
            uint64_t stagedRows = 0;
            int staged = 0;
            ASSERT_TRUE(window.inPlace.readColumnBlocksInPlace(
                0, window.first, window.columns, blockRows,
                [&](const ColumnBlock& block) {
                    ++staged;
                    EXPECT_TRUE(block.inRing);
                    EXPECT_EQ(block.rowStride, channels);
                    ASSERT_NE(block.codes, nullptr);
                    EXPECT_LE(next % capacity + block.rows, capacity);
                    stagedAt = block.codes;
                    stagedRows = block.rows;
                },
                [&](const ColumnBlock& block) {
                    if (block.inRing) {
                        EXPECT_EQ(block.codes, stagedAt);
                        EXPECT_EQ(block.rows, stagedRows);
                        stagedAt = nullptr;
                    } else {
                        EXPECT_EQ(block.rowStride, window.columns);
                    }
                    valuesOf(block, window.columns, taken);
                    next += block.rows;
                }));
            EXPECT_EQ(stagedAt, nullptr) << "a staged block that was not taken";
            EXPECT_EQ(staged > 0, stagedExpected);
            EXPECT_EQ(window.inPlace.readPosition(), window.copying.readPosition());
            EXPECT_EQ(taken, copied);
        }
    };
    writer.write(12);
    check("before the first mark", false);
    ring.change(0.5, 0.25);
    writer.write(24);
    check("one range", true);
    writer.write(7);
    ring.change(0.5, 2.0);
    writer.write(3);
    ring.change(0.1, 0.3);
    writer.write(12);
    check("changes inside and at the start of blocks", true);
    writer.write(6);
    ring.change(0.25, 1.0);
    writer.write(20);
    check("across the end of the ring", true);
}

// A writer that reaches a staged block before its take: the block is not
// taken; after other blocks the read ends before it, and the next read
// skips what was overwritten and tells of it; as the read's first block,
// the read starts again past the overwritten rows.
TEST(RawRingColumns, AStagedBlockTheWriterReachedIsNotTaken)
{
    constexpr uint32_t channels = 8;
    constexpr uint32_t voltages = 4;
    constexpr uint32_t rows = 64;
    struct Case {
        const char* what;
        int lapInStage;
        std::vector<uint64_t> takenFrom;
        uint64_t position;
        uint64_t lost;
    };
    // clang-format off
    const Case cases[] = {
        // The announcement reaches 2 rows into the second block of 4.
        {"second block", 2, {0, 1, 2, 3}, 4, 0},
        // Resumed an eighth of the ring (8 rows) past the oldest intact row
        // (6), up to the rows seen at the start of the read (20).
        {"first block", 1, {14, 15, 16, 17, 18, 19}, 20, 14},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MarkedRing::allocate(channels));
        MarkedRing ring(channels, voltages);
        ring.change(0.5, 0.25);
        DataHook hook;
        hook.readFromRaw(voltages);
        const uint64_t first = DeviceDataBuffer::writeCount();
        ring.writer.write(20);
        int stages = 0;
        std::vector<uint64_t> taken;
        ASSERT_TRUE(hook.readColumnBlocksInPlace(
            0, 0, channels, 4,
            [&](const ColumnBlock&) {
                if (++stages == c.lapInStage) {
                    ring.writer.write(rows - 20 + 6);
                }
            },
            [&](const ColumnBlock& block) {
                for (uint64_t r = 0; r < block.rows; ++r) {
                    taken.push_back(FakeDevice::rowOf(block.codes + r * block.rowStride) - first);
                }
            }));
        EXPECT_EQ(taken, c.takenFrom);
        EXPECT_EQ(hook.readPosition(), first + c.position);
        EXPECT_EQ(hook.lastLostRows(), c.lost);
    }
}

TEST_F(RingTest, SkippingTheBacklogDropsTheUnreadRows)
{
    DataHook hook;
    writer.write(9);
    hook.skipBacklog();
    writer.write(2);
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook.readRawData(raw, 0));
    EXPECT_EQ(expectRows(raw, Channels, 9), 2u);
    EXPECT_EQ(hook.totalLostRows(), 0u);
}

TEST_F(RingTest, WithTheProducerStoppedAReadTakesWhatIsLeftAtOnce)
{
    DataHook hook;
    std::vector<int16_t> raw{7};
    DeviceDataBuffer::setProducerStopped(true);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(hook.readRawData(raw, 0));
    EXPECT_TRUE(raw.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

// A stop does not move the write position a sixteenth of the ring forward
// to make the waiting readers ready: they would take that stretch of old
// ring contents as new rows, which is corrupted data. The stopped flag ends
// their wait instead, with only the rows that came.
TEST_F(RingTest, AStopWhileAReaderWaitsReturnsTheUnreadRowsAndNoOldContents)
{
    writer.write(60); // old contents all over the ring
    DataHook hook;
    writer.write(2);
    DeviceDataBuffer::setWaitSliceMs(1000);
    auto reader = std::async(std::launch::async, [&] {
        std::vector<int16_t> raw;
        const bool ok = hook.readRawData(raw, 3);
        return std::make_pair(ok, raw);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    DeviceDataBuffer::setProducerStopped(true);
    const auto [ok, raw] = reader.get();
    DeviceDataBuffer::setWaitSliceMs(5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_TRUE(ok);
    EXPECT_EQ(expectRows(raw, Channels, 60), 2u);
}

TEST_F(RingTest, AReaderAWholeRingBehindGetsOnlyIntactRowsAndIsToldWhatItLost)
{
    struct Case {
        const char* read;
        uint64_t written;
        uint64_t lost;
    };
    // Lapped readers resume an eighth of the ring (8 rows) past the oldest
    // intact row.
    for (const Case& c :
        {Case{"raw", Rows, 0}, Case{"raw", Rows + 1, 9}, Case{"raw", Rows + 20, 28},
            Case{"both", 3 * Rows + 5, 2 * Rows + 13}, Case{"envelope", Rows + 20, 28}}) {
        SCOPED_TRACE(std::string(c.read) + ", " + std::to_string(c.written) + " rows written");
        DataHook hook;
        const uint64_t first = DeviceDataBuffer::writeCount();
        writer.writeMessages(c.written, 4);
        std::vector<int16_t> raw;
        std::vector<double> data;
        if (std::string(c.read) == "envelope") {
            ASSERT_TRUE(hook.readData(data, 2, 0));
            // Whole groups of four rows from the first intact row on.
            EXPECT_EQ(data.size(), (c.written - c.lost) / 4 * 2 * Channels);
            EXPECT_EQ(data[0],
                std::max(FakeDevice::sampleValue(first + c.lost, 0),
                    std::max(FakeDevice::sampleValue(first + c.lost + 1, 0),
                        std::max(FakeDevice::sampleValue(first + c.lost + 2, 0),
                            FakeDevice::sampleValue(first + c.lost + 3, 0))))
                    * Resolution);
        } else if (std::string(c.read) == "both") {
            ASSERT_TRUE(hook.readDataAndRaw(data, raw, 0));
            EXPECT_EQ(expectRows(raw, Channels, first + c.lost), c.written - c.lost);
            EXPECT_EQ(expectConvertedRows(data, Channels, first + c.lost), c.written - c.lost);
        } else {
            ASSERT_TRUE(hook.readRawData(raw, 0));
            EXPECT_EQ(expectRows(raw, Channels, first + c.lost), c.written - c.lost);
        }
        EXPECT_EQ(hook.lastLostRows(), c.lost);
        EXPECT_EQ(hook.totalLostRows(), c.lost);

        // Afterwards the reader goes on with the next rows, and a read without
        // loss says so.
        writer.write(3);
        ASSERT_TRUE(hook.readRawData(raw, 0));
        EXPECT_EQ(hook.lastLostRows(), 0u);
        EXPECT_EQ(expectRows(raw, Channels,
                      first + c.written
                          - (std::string(c.read) == "envelope" ? (c.written - c.lost) % 4 : 0)),
            3u + (std::string(c.read) == "envelope" ? (c.written - c.lost) % 4 : 0));
    }
}

DataGap gapAt(uint64_t row, DataGap::Cause cause, uint64_t detail)
{
    DataGap gap;
    gap.afterRow = row;
    gap.cause = cause;
    gap.detail = detail;
    return gap;
}

// "cause@row" for each gap of a read, with the rows of a known size.
std::vector<std::string> describe(const std::vector<DataGap>& gaps)
{
    std::vector<std::string> out;
    for (const DataGap& gap : gaps) {
        out.push_back(gap.shortCauseText().toStdString() + "@" + std::to_string(gap.afterRow)
            + (gap.rowsKnown ? "+" + std::to_string(gap.rows) : std::string()) + "/"
            + std::to_string(gap.detail));
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(RingTest, EveryGapComesOnceWithTheReadThatPassesItInStreamOrder)
{
    using Cause = DataGap::Cause;
    writer.write(4);
    // Recorded before the cursor existed: not among its rows.
    DeviceDataBuffer::recordGap(gapAt(4, Cause::DataLoss, 1));
    DataHook raw;
    DataHook envelope;
    writer.write(6);
    DeviceDataBuffer::recordGap(gapAt(10, Cause::DataLoss, 7));
    DeviceDataBuffer::recordGap(gapAt(10, Cause::LinkLost, 1500));
    writer.write(5);
    DeviceDataBuffer::recordGap(gapAt(15, Cause::Overflow, 3));

    std::vector<int16_t> rows;
    ASSERT_TRUE(raw.readRawData(rows, 0));
    EXPECT_EQ(expectRows(rows, Channels, 4), 11u);
    // The gap at the end of the rows read comes with them.
    EXPECT_EQ(describe(raw.lastGaps()),
        (Strings{"data loss@10/7", "link lost@10/1500", "overflow@15/3"}));
    writer.write(2);
    ASSERT_TRUE(raw.readRawData(rows, 0));
    EXPECT_TRUE(raw.lastGaps().empty());

    // Envelopes of 4 rows: the rows 4 to 15 make three groups, row 16 and
    // beyond wait, and so does a gap among them.
    DeviceDataBuffer::recordGap(gapAt(17, Cause::DataLoss, 2));
    std::vector<double> data;
    ASSERT_TRUE(envelope.readData(data, 2, 0));
    EXPECT_EQ(data.size(), 3u * 2 * Channels);
    EXPECT_EQ(describe(envelope.lastGaps()),
        (Strings{"data loss@10/7", "link lost@10/1500", "overflow@15/3"}));
    writer.write(3);
    ASSERT_TRUE(envelope.readData(data, 2, 0));
    EXPECT_EQ(describe(envelope.lastGaps()), (Strings{"data loss@17/2"}));
    ASSERT_TRUE(raw.readRawData(rows, 0));
    EXPECT_EQ(describe(raw.lastGaps()), (Strings{"data loss@17/2"}));

    // A read that gives up takes no gap; skipping the backlog drops those
    // among the skipped rows.
    DeviceDataBuffer::setWaitSliceMs(1);
    DeviceDataBuffer::recordGap(gapAt(20, Cause::DataLoss, 5));
    EXPECT_FALSE(raw.readRawData(rows, 0));
    EXPECT_TRUE(raw.lastGaps().empty());
    writer.write(1);
    raw.skipBacklog();
    writer.write(1);
    ASSERT_TRUE(raw.readRawData(rows, 0));
    EXPECT_TRUE(raw.lastGaps().empty());
    DeviceDataBuffer::setWaitSliceMs(5);
}

TEST_F(RingTest, ALappedReaderIsToldOfTheRowsItSkippedBeforeTheGapsAmongThem)
{
    using Cause = DataGap::Cause;
    DataHook hook;
    writer.writeMessages(30, 4);
    DeviceDataBuffer::recordGap(gapAt(30, Cause::DataLoss, 9));
    writer.writeMessages(Rows, 4);
    std::vector<int16_t> rows;
    ASSERT_TRUE(hook.readRawData(rows, 0));
    // Resumed 8 rows past the oldest intact row (94 - 64 + 8 = 38).
    EXPECT_EQ(hook.lastLostRows(), 38u);
    EXPECT_EQ(describe(hook.lastGaps()), (Strings{"fell behind@0+38/38", "data loss@30/9"}));
}

TEST_F(RingTest, AReaderThatMissedTheOldestReportsIsToldSoOnce)
{
    DataHook hook;
    writer.write(2);
    const uint64_t reports = DeviceDataBuffer::MaxKeptGaps + 5;
    for (uint64_t i = 0; i < reports; ++i) {
        DeviceDataBuffer::recordGap(gapAt(2, DataGap::Cause::DataLoss, i));
    }
    EXPECT_EQ(DeviceDataBuffer::gapsRecorded(), reports);
    std::vector<int16_t> rows;
    ASSERT_TRUE(hook.readRawData(rows, 0));
    const std::vector<DataGap>& gaps = hook.lastGaps();
    ASSERT_EQ(gaps.size(), DeviceDataBuffer::MaxKeptGaps + 1);
    EXPECT_EQ(describe({gaps[0], gaps[1], gaps.back()}),
        (Strings{
            "too many gaps@0/5", "data loss@2/5", "data loss@2/" + std::to_string(reports - 1)}));
    writer.write(1);
    ASSERT_TRUE(hook.readRawData(rows, 0));
    EXPECT_TRUE(hook.lastGaps().empty());
}

// The range marks: "row:current resolution" for each mark taken.
std::vector<std::string> takeMarks(uint64_t& next, uint64_t endRow)
{
    std::vector<RangeMark_t> marks;
    next = DeviceDataBuffer::takeRangeMarks(next, endRow, marks);
    std::vector<std::string> out;
    for (const RangeMark_t& m : marks) {
        out.push_back(std::to_string(m.row) + ":" + std::to_string(int(m.currentResolution)));
    }
    return out;
}

TEST_F(RingTest, RangeMarksComeInOrderWithTheRowsBeforeWhichTheyLie)
{
    DeviceDataBuffer::recordRangeMark({0, 1.0, 1.0});
    DeviceDataBuffer::recordRangeMark({10, 1.0, 2.0});
    DeviceDataBuffer::recordRangeMark({25, 1.0, 3.0});
    EXPECT_EQ(DeviceDataBuffer::rangeMarksRecorded(), 3u);
    uint64_t next = 0;
    // A mark at the end of the rows read starts the next read's rows.
    EXPECT_EQ(takeMarks(next, 10), (Strings{"0:1"}));
    EXPECT_EQ(takeMarks(next, 10), Strings{});
    EXPECT_EQ(takeMarks(next, 26), (Strings{"10:2", "25:3"}));
    EXPECT_EQ(next, 3u);
    // A new ring has none.
    DeviceDataBuffer::release();
    ASSERT_TRUE(DeviceDataBuffer::allocate(Channels, Rows));
    EXPECT_EQ(DeviceDataBuffer::rangeMarksRecorded(), 0u);
    next = 0;
    EXPECT_EQ(takeMarks(next, 100), Strings{});
}

TEST_F(RingTest, AReaderThatMissedTheOldestRangeMarksGetsTheResolutionsInForceAfterThem)
{
    const uint64_t marks = DeviceDataBuffer::MaxKeptRangeMarks + 3;
    for (uint64_t i = 0; i < marks; ++i) {
        DeviceDataBuffer::recordRangeMark({i, 1.0, double(i)});
    }
    uint64_t next = 0;
    const std::vector<std::string> taken = takeMarks(next, 5);
    // Marks 0 to 2 are gone; the last of them tells the resolutions of the
    // rows up to mark 3, which follows at its own row.
    EXPECT_EQ(taken, (Strings{"2:2", "3:3", "4:4"}));
    EXPECT_EQ(next, 5u);
}

// The planes' pages come into memory on a thread of their own after the
// allocation, the rows in order. A writer that starts at once, on a thread
// of its own as the producer does, waits for the pages of its rows and its
// rows read back whole; one that announces a whole lap waits for every
// page. A ring released while its pages still come in stops that thread and
// is gone.
TEST(DeviceDataBufferConcurrency, TheWriterWaitsForThePagesAndAReleaseStopsTheirComing)
{
    constexpr uint32_t channels = 4;
    constexpr uint32_t rows = 1u << 20; // 8 MiB of raw values, 32 MiB of doubles
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
    DeviceDataBuffer::setProducerStopped(false);
    DataHook hook;
    std::thread producer([] { RingWriter(channels).write(100); });
    producer.join();
    std::vector<int16_t> raw;
    std::vector<double> data;
    ASSERT_TRUE(hook.readDataAndRaw(data, raw, 0));
    EXPECT_EQ(expectRows(raw, channels, 0), 100u);
    EXPECT_EQ(expectConvertedRows(data, channels, 0), 100u);
    std::thread lap([] { DeviceDataBuffer::beginWrite(DeviceDataBuffer::writeCount() + rows); });
    lap.join();
    EXPECT_TRUE(DeviceDataBuffer::isResident());
    DeviceDataBuffer::release();

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
        DeviceDataBuffer::release();
        EXPECT_FALSE(DeviceDataBuffer::isAllocated());
        EXPECT_TRUE(DeviceDataBuffer::isResident());
    }
}

// Where the system brings pages in without writing to them, a writer whose
// pages' thread never gets a turn (a core busy with the stream) does not
// wait for it: it brings in the pages of its rows itself and its rows read
// back whole; one that announces a whole lap brings in every page left.
// The thread, let go, finishes the rest without touching the written rows,
// and a release stops it as before.
TEST(DeviceDataBufferConcurrency, TheWriterBringsInItsOwnPagesWhenTheirThreadGetsNoTurn)
{
    void* probe = reserveResidentRing(4096);
    const bool withoutWriting = makeResidentWithoutWriting(probe, 0, 4096);
    freeResidentRing(probe);
    if (!withoutWriting) {
        GTEST_SKIP() << "the system brings pages in only by writing to them";
    }
    constexpr uint32_t channels = 4;
    constexpr uint32_t rows = 1u << 20; // 8 MiB of raw values, 32 MiB of doubles
    struct Hold {
        Hold() { DeviceDataBuffer::holdMakingResidentForTests(true); }
        ~Hold() { DeviceDataBuffer::holdMakingResidentForTests(false); }
    } hold;
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
    DeviceDataBuffer::setProducerStopped(false);
    DataHook hook;
    auto writing = std::async(std::launch::async, [] {
        RingWriter writer(channels);
        writer.write(100);
        writer.write(rows / 2);
    });
    // Only a guard: a writer that waits for the held thread never ends.
    const bool wrote = writing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const bool residentWhileHeld = DeviceDataBuffer::isResident();
    if (!wrote) {
        DeviceDataBuffer::holdMakingResidentForTests(false);
        writing.wait();
    }
    ASSERT_TRUE(wrote);
    EXPECT_FALSE(residentWhileHeld);
    std::vector<int16_t> raw;
    std::vector<double> data;
    ASSERT_TRUE(hook.readDataAndRaw(data, raw, 0));
    EXPECT_EQ(expectRows(raw, channels, 0), 100u + rows / 2);
    EXPECT_EQ(expectConvertedRows(data, channels, 0), 100u + rows / 2);
    // A writer that announces a whole lap brings in every page left, and
    // the ring then counts as resident although its thread is still held.
    std::thread lap([] { DeviceDataBuffer::beginWrite(DeviceDataBuffer::writeCount() + rows); });
    lap.join();
    EXPECT_TRUE(DeviceDataBuffer::isResident());
    DeviceDataBuffer::holdMakingResidentForTests(false);
    DeviceDataBuffer::release();
    EXPECT_TRUE(DeviceDataBuffer::isResident());
}

// A writer that never waits for the slow reader, three readers that keep up
// and one that reads rarely: the readers that keep up get every row once and
// in order; the slow one is lapped again and again and gets only rows that
// are whole and in order, with every skipped row counted.
TEST(DeviceDataBufferConcurrency, OneWriterSeveralReadersAndALappedOne)
{
    constexpr uint32_t channels = 4;
    constexpr uint32_t rows = 1024;
    constexpr uint64_t total = 200000;
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
    DeviceDataBuffer::setProducerStopped(false);

    constexpr int fast = 3;
    std::vector<std::unique_ptr<DataHook>> fastHooks;
    for (int i = 0; i < fast; ++i) {
        fastHooks.emplace_back(new DataHook());
    }
    DataHook slowHook;
    std::atomic<uint64_t> fastPositions[fast];
    for (auto& p : fastPositions) {
        p = 0;
    }

    std::vector<std::thread> readers;
    std::atomic<uint64_t> fastFailures{0};
    for (int i = 0; i < fast; ++i) {
        readers.emplace_back([&, i] {
            DataHook& hook = *fastHooks[i];
            std::vector<int16_t> raw;
            std::vector<double> data;
            uint64_t next = 0;
            while (next < total) {
                // Each reader uses another read.
                bool ok = false;
                if (i == 0) {
                    ok = hook.readRawData(raw, 0);
                } else if (i == 1) {
                    ok = hook.readData(data, 1, 0);
                } else {
                    ok = hook.readDataAndRaw(data, raw, 0);
                }
                if (!ok) {
                    continue;
                }
                if (i != 1) {
                    next += expectRows(raw, channels, next);
                } else {
                    next += expectConvertedRows(data, channels, next);
                }
                if (hook.lastLostRows() != 0) {
                    ++fastFailures;
                }
                fastPositions[i] = next;
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        });
    }
    uint64_t slowDelivered = 0;
    readers.emplace_back([&] {
        std::vector<int16_t> raw;
        while (slowHook.readPosition() < total) {
            const uint64_t before = slowHook.readPosition();
            if (!slowHook.readRawData(raw, 0)) {
                continue;
            }
            const uint64_t first = before + slowHook.lastLostRows();
            slowDelivered += expectRows(raw, channels, first);
            EXPECT_EQ(first + raw.size() / channels, slowHook.readPosition());
            if (::testing::Test::HasFailure()
                || (raw.empty() && DeviceDataBuffer::isProducerStopped())) {
                return;
            }
            // It reads again only once the writer is more than a ring ahead
            // of it, however fast or slow the machine runs the others.
            while (DeviceDataBuffer::writeCount() <= slowHook.readPosition() + rows
                && !DeviceDataBuffer::isProducerStopped()) {
                std::this_thread::yield();
            }
        }
    });

    // The writer waits only for the readers that keep up, never for the slow one.
    RingWriter writer(channels);
    for (uint64_t w = 0; w < total;) {
        const uint64_t n = std::min<uint64_t>(16, total - w);
        for (auto& p : fastPositions) {
            while (w + n > p.load() + rows / 2 && !::testing::Test::HasFailure()) {
                std::this_thread::yield();
            }
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
        writer.write(n);
        w += n;
    }
    DeviceDataBuffer::setProducerStopped(true);
    for (std::thread& t : readers) {
        t.join();
    }
    fastHooks.clear();

    EXPECT_EQ(fastFailures.load(), 0u);
    EXPECT_GT(slowHook.totalLostRows(), 0u) << "the slow reader was never lapped";
    EXPECT_EQ(slowDelivered + slowHook.totalLostRows(), total);
    DeviceDataBuffer::release();
}

} // namespace

namespace {

// Reads in blocks straight from the ring: every row once, in order, in
// blocks of at most the given size, at most maxRows per read; rows the
// writer reaches while the blocks are handed out are dropped from the front
// and counted as lost.
TEST_F(RingTest, BlockReadsHandOutEveryRowOnceAndDropWhatTheWriterReached)
{
    DataHook hook;
    const uint64_t first = DeviceDataBuffer::writeCount();
    writer.writeMessages(45, 7);
    std::vector<int16_t> rows;
    std::vector<uint64_t> blockSizes;
    const auto collect = [&](const int16_t* block, uint64_t at, uint64_t n) {
        EXPECT_EQ(at * Channels, rows.size()) << "blocks out of order";
        rows.insert(rows.end(), block, block + n * Channels);
        blockSizes.push_back(n);
    };
    ASSERT_TRUE(hook.readRawBlocks(0, 30, 8, collect));
    EXPECT_EQ(blockSizes, (std::vector<uint64_t>{8, 8, 8, 6}));
    EXPECT_EQ(expectRows(rows, Channels, first), 30u);
    EXPECT_EQ(hook.lastDroppedRows(), 0u);
    EXPECT_EQ(hook.readPosition(), first + 30);

    // The rest, with the writer lapping the reader while the first block is
    // handed out: rows from the write position minus a ring on are intact.
    rows.clear();
    blockSizes.clear();
    bool lapped = false;
    ASSERT_TRUE(hook.readRawBlocks(0, 100, 4, [&](const int16_t* block, uint64_t at, uint64_t n) {
        collect(block, at, n);
        if (!lapped) {
            lapped = true;
            writer.write(Rows - 15 + 6);
        }
    }));
    // 15 rows were unread; the writer's announcement reached 6 rows into them.
    EXPECT_EQ(rows.size(), 15 * Channels);
    EXPECT_EQ(hook.lastDroppedRows(), 6u);
    EXPECT_EQ(hook.lastLostRows(), 6u);
    ASSERT_EQ(hook.lastGaps().size(), 1u);
    EXPECT_EQ(hook.lastGaps()[0].cause, DataGap::Cause::RingOverrun);
    EXPECT_EQ(hook.readPosition(), first + 45);
    const std::vector<int16_t> kept(rows.begin() + 6 * Channels, rows.end());
    EXPECT_EQ(expectRows(kept, Channels, first + 36), 9u);
}

// A block read with an end step: fewer unread rows than maxRows are cut back
// to an end a whole number of steps before maxRows, unless that leaves fewer
// than half of minRows rows, or none; the rows left stay unread, in order.
TEST_F(RingTest, BlockReadsWithAnEndStepEndWholeStepsBeforeMaxRows)
{
    struct Case {
        uint64_t unread;
        uint32_t minRows;
        uint64_t maxRows;
        uint64_t endStep;
        uint64_t handed;
    };
    // clang-format off
    const Case cases[] = {
        {30, 0, 40, 1, 30},  // no step: every unread row
        {30, 0, 40, 8, 24},  // 40 - 2 x 8
        {30, 0, 30, 8, 30},  // as many as maxRows: nothing to cut
        {45, 0, 40, 8, 40},  // more than maxRows: maxRows
        {30, 0, 38, 8, 30},  // 38 - 8 = 30 lies on a step already
        {30, 20, 40, 8, 24}, // 24 is at least half of minRows
        {30, 50, 40, 16, 30}, // 40 - 16 = 24 is below half of minRows: all
        {5, 0, 40, 8, 5},    // 40 - 5 x 8 leaves none: all
        {30, 0, 40, 64, 30}, // 40 - 64 leaves none: all
    };
    // clang-format on
    for (const Case& c : cases) {
        // Whether the hook or the reader asks for the next block (the reader
        // in shares, from inside its takes) changes nothing handed out.
        for (const bool readerAsks : {false, true}) {
            SCOPED_TRACE(std::to_string(c.unread) + " unread, min " + std::to_string(c.minRows)
                + ", max " + std::to_string(c.maxRows) + ", step " + std::to_string(c.endStep)
                + (readerAsks ? ", the reader asks ahead" : ""));
            DataHook hook;
            const uint64_t first = DeviceDataBuffer::writeCount();
            writer.writeMessages(c.unread, 7);
            // A producer that has stopped lets a read take fewer than minRows.
            DeviceDataBuffer::setProducerStopped(c.unread <= c.minRows);
            std::vector<int16_t> rows;
            ASSERT_TRUE(hook.readRawBlocks(
                c.minRows, c.maxRows, 8,
                [&](const int16_t* block, uint64_t, uint64_t n) {
                    for (std::size_t share = 0; share < 3; ++share) {
                        hook.askForNextBlock(share, share + 1, 3);
                    }
                    rows.insert(rows.end(), block, block + n * Channels);
                },
                RawBlockReading{c.endStep, readerAsks}));
            DeviceDataBuffer::setProducerStopped(false);
            EXPECT_EQ(expectRows(rows, Channels, first), c.handed);
            EXPECT_EQ(hook.readPosition(), first + c.handed);
            // The rest comes with the next read.
            if (c.handed == c.unread) {
                continue;
            }
            rows.clear();
            ASSERT_TRUE(
                hook.readRawBlocks(0, 100, 8, [&](const int16_t* block, uint64_t, uint64_t n) {
                    rows.insert(rows.end(), block, block + n * Channels);
                }));
            EXPECT_EQ(expectRows(rows, Channels, first + c.handed), c.unread - c.handed);
        }
    }
}

} // namespace

namespace {

// Converted values of some columns in blocks: the columns asked for (clipped
// to the row), every unread row once and in order, across the end of the
// ring, in blocks of at most the given size.
TEST_F(RingTest, ColumnReadsHandOutTheColumnsOfEveryUnreadRowInBlocks)
{
    struct Case {
        uint32_t firstColumn;
        uint32_t columns;
        uint32_t blockRows;
        uint32_t width;
        std::vector<uint64_t> blocks;
    };
    // clang-format off
    const Case cases[] = {
        {0, 3, 8,  3, {8, 8, 8, 6}},
        {1, 2, 30, 2, {30}},
        {2, 5, 7,  1, {7, 7, 7, 7, 2}},
        {1, 1, 0,  1, std::vector<uint64_t>(30, 1)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstColumn) + "+" + std::to_string(c.columns) + " by "
            + std::to_string(c.blockRows));
        DataHook hook;
        // 50 rows first so that the rows read run across the end of the ring.
        writer.writeMessages(50, 7);
        ASSERT_TRUE(hook.readRawData(*std::make_unique<std::vector<int16_t>>(), 0));
        const uint64_t first = DeviceDataBuffer::writeCount();
        writer.writeMessages(30, 7);
        std::vector<uint64_t> blocks;
        uint64_t row = first;
        ASSERT_TRUE(hook.readDataColumns(
            0, c.firstColumn, c.columns, c.blockRows, [&](const double* block, uint64_t n) {
                blocks.push_back(n);
                for (uint64_t r = 0; r < n; ++r, ++row) {
                    for (uint32_t k = 0; k < c.width; ++k) {
                        ASSERT_EQ(block[r * c.width + k],
                            FakeDevice::sampleValue(row, c.firstColumn + k) * Resolution)
                            << "row " << row << " column " << c.firstColumn + k;
                    }
                }
            }));
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(row, first + 30);
        EXPECT_EQ(hook.readPosition(), first + 30);
        EXPECT_EQ(hook.lastLostRows(), 0u);
        EXPECT_TRUE(hook.lastGaps().empty());
    }
}

// A writer that reaches the next block while blocks are handed out ends the
// read before that block: nothing handed out was overwritten, and the next
// read skips what was and tells of it.
TEST_F(RingTest, AColumnReadLappedAfterABlockStopsThereAndTheNextReadTellsOfTheLoss)
{
    DataHook hook;
    const uint64_t first = DeviceDataBuffer::writeCount();
    writer.write(20);
    std::vector<uint64_t> rows;
    const auto collect = [&](const double* block, uint64_t n) {
        for (uint64_t r = 0; r < n; ++r) {
            rows.push_back(FakeDevice::rowOf(
                std::vector<int16_t>{static_cast<int16_t>(block[r * Channels] / Resolution),
                    static_cast<int16_t>(block[r * Channels + 1] / Resolution)}
                    .data()));
            EXPECT_EQ(
                block[r * Channels + 2], FakeDevice::sampleValue(rows.back(), 2) * Resolution);
        }
    };
    bool lapped = false;
    ASSERT_TRUE(hook.readDataColumns(0, 0, Channels, 4, [&](const double* block, uint64_t n) {
        collect(block, n);
        if (!lapped) {
            lapped = true;
            // The announcement reaches 2 rows into the second block.
            writer.write(Rows - 20 + 6);
        }
    }));
    EXPECT_EQ(rows, (std::vector<uint64_t>{first, first + 1, first + 2, first + 3}));
    EXPECT_EQ(hook.readPosition(), first + 4);
    EXPECT_EQ(hook.lastLostRows(), 0u);

    // Lapped readers resume an eighth of the ring (8 rows) past the oldest
    // intact row (first + 6).
    rows.clear();
    ASSERT_TRUE(hook.readDataColumns(0, 0, Channels, 16, collect));
    EXPECT_EQ(hook.lastLostRows(), 10u);
    EXPECT_EQ(hook.totalLostRows(), 10u);
    ASSERT_EQ(hook.lastGaps().size(), 1u);
    EXPECT_EQ(hook.lastGaps()[0].cause, DataGap::Cause::RingOverrun);
    EXPECT_EQ(hook.lastGaps()[0].afterRow, first + 4);
    EXPECT_EQ(hook.lastGaps()[0].rows, 10u);
    ASSERT_EQ(rows.size(), 56u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i], first + 14 + i);
    }
    EXPECT_EQ(hook.readPosition(), first + 64 + 6);
}

// A column reader that a writer laps at any moment, also while it copies a
// block: every row it is handed is intact, once and in order, and the rows
// it was handed and the rows it was told it lost make up every row written.
TEST(DeviceDataBufferConcurrency, AColumnReaderLappedAtAnyMomentGetsOnlyIntactRows)
{
    constexpr uint32_t channels = 4;
    constexpr uint32_t rows = 256;
    constexpr uint64_t total = 100000;
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
    DeviceDataBuffer::setProducerStopped(false);
    DataHook hook;
    uint64_t delivered = 0;
    std::thread reader([&] {
        std::vector<int16_t> pair(2);
        while (hook.readPosition() < total) {
            uint64_t expected = hook.readPosition();
            bool firstBlock = true;
            const bool answered
                = hook.readDataColumns(0, 0, 3, 8, [&](const double* block, uint64_t n) {
                      if (firstBlock) {
                          firstBlock = false;
                          expected += hook.lastLostRows();
                      }
                      for (uint64_t r = 0; r < n; ++r, ++expected, ++delivered) {
                          pair[0] = static_cast<int16_t>(block[r * 3] / Resolution);
                          pair[1] = static_cast<int16_t>(block[r * 3 + 1] / Resolution);
                          if (FakeDevice::rowOf(pair.data()) != expected
                              || block[r * 3 + 2]
                                  != FakeDevice::sampleValue(expected, 2) * Resolution) {
                              ADD_FAILURE() << "row " << expected << " handed out overwritten";
                              return;
                          }
                      }
                  });
            if (::testing::Test::HasFailure()) {
                return;
            }
            if (answered && DeviceDataBuffer::isProducerStopped()
                && hook.readPosition() == DeviceDataBuffer::writeCount()) {
                return;
            }
        }
    });
    RingWriter writer(channels);
    writer.writeMessages(total, 16);
    DeviceDataBuffer::setProducerStopped(true);
    reader.join();
    EXPECT_EQ(delivered + hook.totalLostRows(), hook.readPosition());
    EXPECT_EQ(hook.readPosition(), total);
    DeviceDataBuffer::release();
}

// The same for a reader that stages the raw plane's blocks where they lie:
// whatever a stage read of a block that is then taken is intact, once and
// in order, and the rows taken and the rows lost make up every row written.
TEST(DeviceDataBufferConcurrency, AReaderStagingInTheRingLappedAtAnyMomentTakesOnlyIntactRows)
{
    constexpr uint32_t channels = 4;
    constexpr uint32_t rows = 256;
    constexpr uint64_t total = 100000;
    ASSERT_TRUE(DeviceDataBuffer::allocate(channels, rows));
    DeviceDataBuffer::setProducerStopped(false);
    DeviceDataBuffer::recordRangeMark({0, Resolution, Resolution});
    DataHook hook;
    hook.readFromRaw(2);
    uint64_t delivered = 0;
    uint64_t staged = 0;
    std::thread reader([&] {
        // What the last stage read, as a reader would spread it.
        std::vector<int16_t> copy;
        while (hook.readPosition() < total) {
            uint64_t expected = hook.readPosition();
            bool firstBlock = true;
            const bool answered = hook.readColumnBlocksInPlace(
                0, 0, 3, 8,
                [&](const ColumnBlock& block) {
                    ++staged;
                    copy.resize(block.rows * 3);
                    for (uint64_t r = 0; r < block.rows; ++r) {
                        for (uint32_t c = 0; c < 3; ++c) {
                            copy[r * 3 + c] = relaxedLoad(block.codes + r * block.rowStride + c);
                        }
                    }
                },
                [&](const ColumnBlock& block) {
                    if (firstBlock) {
                        firstBlock = false;
                        expected += hook.lastLostRows();
                    }
                    for (uint64_t r = 0; r < block.rows; ++r, ++expected, ++delivered) {
                        const int16_t* row = block.inRing ? copy.data() + r * 3 : nullptr;
                        std::vector<int16_t> values(3);
                        if (row == nullptr) {
                            for (uint32_t c = 0; c < 3; ++c) {
                                values[c] = block.codes != nullptr
                                    ? block.codes[r * 3 + c]
                                    : static_cast<int16_t>(block.values[r * 3 + c] / Resolution);
                            }
                            row = values.data();
                        }
                        if (FakeDevice::rowOf(row) != expected
                            || row[2] != FakeDevice::sampleValue(expected, 2)) {
                            ADD_FAILURE() << "row " << expected << " taken overwritten";
                            return;
                        }
                    }
                });
            if (::testing::Test::HasFailure()) {
                return;
            }
            if (answered && DeviceDataBuffer::isProducerStopped()
                && hook.readPosition() == DeviceDataBuffer::writeCount()) {
                return;
            }
        }
    });
    RingWriter writer(channels);
    writer.writeMessages(total, 16);
    DeviceDataBuffer::setProducerStopped(true);
    reader.join();
    EXPECT_GT(staged, 0u);
    EXPECT_EQ(delivered + hook.totalLostRows(), hook.readPosition());
    EXPECT_EQ(hook.readPosition(), total);
    DeviceDataBuffer::release();
}

} // namespace
